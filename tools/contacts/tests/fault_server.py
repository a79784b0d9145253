#!/usr/bin/python3
"""Answers every request with the fault its path names, on 127.0.0.1:PORT.

Only for what a real CardDAV server does not do, or does only now and then:
a body cut short, XML that is not well-formed, a failure, a redirect to
another host, a huge answer, a refused login whose connection is reset.
"""
import http.server
import socket
import struct
import sys

MULTISTATUS = (b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response>'
               b'<D:href>/ab/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>'
               b'</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>'
               b'</D:response></D:multistatus>')


class Faults(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get('Content-Length') or 0)
        path = self.path.rstrip('/')
        if path == '/refused-login' and self.headers.get('Authorization'):
            return self.refuse_login(length)
        if length:
            self.rfile.read(length)
        if path == '/truncated':
            self.send_response(207)
            self.send_header('Content-Length', str(len(MULTISTATUS) + 500))
            self.end_headers()
            self.wfile.write(MULTISTATUS)
        elif path == '/bad-xml':
            self.body(207, MULTISTATUS[:-20])
        elif path == '/not-multistatus':
            self.body(207, b'<html><body>hello</body></html>')
        elif path == '/failure':
            self.body(500, b'internal error')
        elif path == '/elsewhere':
            self.send_response(301)
            self.send_header('Location', 'https://attacker.example/collect/')
            self.send_header('Content-Length', '0')
            self.end_headers()
        elif path == '/moved':
            self.send_response(308)
            self.send_header('Location', '/bad-xml/')
            self.send_header('Content-Length', '0')
            self.end_headers()
        elif path == '/refused-login':
            self.challenge()
        elif path == '/huge':
            self.send_response(207)
            self.send_header('Content-Length', str(200 * 1024 * 1024))
            self.end_headers()
        else:
            self.body(404, b'no such fault')

    def challenge(self):
        self.send_response(401)
        self.send_header('WWW-Authenticate', 'Basic realm="faults"')
        self.send_header('Content-Length', '0')
        self.end_headers()

    # As a server that checks the login before it reads the body may do when
    # the reset overtakes its answer: a request with a body gets only a reset.
    def refuse_login(self, length):
        if not length:
            return self.challenge()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack('ii', 1, 0))
        self.close_connection = True

    def body(self, status, data):
        self.send_response(status)
        self.send_header('Content-Type', 'application/xml')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_PROPFIND = do_REPORT = do_PUT = do_DELETE = do_OPTIONS = answer

    def log_message(self, *args):
        pass


http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Faults).serve_forever()
