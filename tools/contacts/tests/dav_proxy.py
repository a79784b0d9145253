#!/usr/bin/python3
"""Passes every request on to a CardDAV server on 127.0.0.1 and its answer
back, with the one interference a test needs at a moment it cannot time:

  conflict  before the first conditional PUT (If-Match) is passed on, another
            client changes that card on the server, so that the server itself
            answers 412;
  vanish=N  after passing on N writes the proxy is gone, as a server that was
            stopped in the middle of a run;
  plain     nothing.

usage: dav_proxy.py PORT SERVER_PORT MODE
"""
import http.client
import http.server
import os
import sys

PORT, SERVER_PORT, MODE = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
state = {'writes': 0, 'interfered': False}
HOP_BY_HOP = ('host', 'connection', 'content-length', 'transfer-encoding', 'keep-alive')


def change_meanwhile(path, authorization):
    other = http.client.HTTPConnection('127.0.0.1', SERVER_PORT)
    other.request('GET', path, headers={'Authorization': authorization})
    card = other.getresponse().read()
    card = card.replace(b'END:VCARD', b'NOTE:changed by another client\r\nEND:VCARD')
    other.request('PUT', path, body=card,
                  headers={'Authorization': authorization, 'Content-Type': 'text/vcard'})
    other.getresponse().read()


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def forward(self):
        body = self.rfile.read(int(self.headers.get('Content-Length') or 0))
        if (MODE == 'conflict' and self.command == 'PUT' and 'If-Match' in self.headers
                and not state['interfered']):
            state['interfered'] = True
            change_meanwhile(self.path, self.headers.get('Authorization'))
        server = http.client.HTTPConnection('127.0.0.1', SERVER_PORT)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP}
        server.request(self.command, self.path, body=body, headers=headers)
        answer = server.getresponse()
        data = answer.read()
        self.send_response(answer.status, answer.reason)
        for k, v in answer.getheaders():
            if k.lower() not in HOP_BY_HOP:
                self.send_header(k, v)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        if self.command in ('PUT', 'DELETE') and answer.status < 300:
            state['writes'] += 1
            if MODE.startswith('vanish=') and state['writes'] >= int(MODE[7:]):
                os._exit(0)

    do_GET = do_PROPFIND = do_REPORT = do_PUT = do_DELETE = do_OPTIONS = forward

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(('127.0.0.1', PORT), Proxy).serve_forever()
