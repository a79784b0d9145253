// contacts: reads and changes the Windows Address Book through the DOZA_ZOZuz server.
#include "ClientError.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ContactFields.h"
#include "Io.h"
#include "Utf8.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <exception>
#include <string>

namespace {

const char g_szToolHelp[] =
    "usage: contacts <command> [options]\n"
    "\n"
    "Reads and changes the contacts of the Windows Address Book through the\n"
    "DOZA_ZOZuz COM server (register DOZA_ZOZuz.dll with regsvr32 first).\n"
    "\n"
    "commands:\n"
    "  list                       a table of all contacts with their numbers\n"
    "  show N|ENTRYID             every field of contact N\n"
    "  add --Field value...       a new contact\n"
    "  set N|ENTRYID --Field v... change fields of contact N\n"
    "  delete N|ENTRYID           delete contact N\n"
    "  export [FILE|-]            write all contacts as vCard 3.0 or CSV\n"
    "  import FILE|-              add or update contacts from vCard 2.1/3.0/4.0 or CSV\n"
    "  sync FOLDER|URL            keep the book and a folder of vCards or a CardDAV server in "
    "step\n"
    "  login URL --user NAME      check a CardDAV login and keep it in the Credential Manager\n"
    "  logout URL                 remove the kept login for that server\n"
    "\n"
    "Every change is written to the address book at once. 'contacts <command> --help'\n"
    "tells more. Exit code: 0 done, 1 failed (bad data, file or server), 2 bad command line,\n"
    "3 (sync) done with conflicts left.\n";

// The fields' names, in record order, wrapped as the rest of the help.
std::string FieldListHelp()
{
    std::string strHelp = "fields (case-insensitive):\n";
    auto addLine = [&](CFieldKind eKind, const char* pszAfter) {
        std::string strLine = " ";
        for (int i = 0; i < CONTACT_FIELDS; ++i) {
            const CFieldInfo& info = FieldInfo(FieldAt(i));
            if (info.eKind != eKind) continue;
            if (strLine.size() + 1 + std::strlen(info.pszName) > 78) {
                strHelp += strLine + "\n";
                strLine = " ";
            }
            strLine += std::string(" ") + info.pszName;
        }
        strHelp += strLine + pszAfter + "\n";
    };
    addLine(CFieldKind::Text, "");
    addLine(CFieldKind::Time, " (like 2024-03-05T14:07:00Z)");
    addLine(CFieldKind::Number, " (numbers)");
    return strHelp +
           "The address book keeps its own EntryID and the two times: changes to them are\n"
           "dropped when written. Write --Field= to empty a field, --BirthdayDay 0\n"
           "--BirthdayMonth 0 to remove the birthday.\n";
}

struct CCommand
{
    const char* pszName;
    int (*pRun)(const CCommandLine&);
    const char* pszHelp;
    bool bFields;
};

const CCommand g_Commands[] = {
    {"list", RunList,
     "usage: contacts list\n\n"
     "Prints one line per contact: its number, name, first e-mail address and a\n"
     "telephone number. Long values are cut and end with \xE2\x80\xA6, so that a row\n"
     "fits the console's width and never wraps.\n",
     false},
    {"show", RunShow,
     "usage: contacts show N|ENTRYID\n\n"
     "Prints every field of contact N (numbers as in 'contacts list'), or of the\n"
     "contact with that EntryID: the times in ISO 8601 UTC, the birthday as day and\n"
     "month. Numbers move when contacts are added or deleted; an EntryID does not.\n",
     false},
    {"add", RunAdd,
     "usage: contacts add --Field value [--Field value]...\n\n"
     "Adds a contact and writes it to the address book, for example\n"
     "  contacts add --FirstName Ann --LastName Lee --Email1Address ann@example.org\n"
     "With --EntryID of an existing contact, that contact is replaced instead.\n"
     "Text the system's code page cannot hold is refused before anything is written;\n"
     "--accept-replacement stores such characters as a look-alike ('\xC5\x81' as 'L') or '?'.\n\n",
     true},
    {"set", RunSet,
     "usage: contacts set N|ENTRYID --Field value [--Field value]...\n\n"
     "Changes the given fields of contact N (or of the contact with that EntryID)\n"
     "and writes it to the address book, e.g.\n"
     "  contacts set 3 --MobileTelephoneNumber \"+44 7700 900123\" --JobTitle=\n"
     "Text the system's code page cannot hold is refused before anything is written;\n"
     "--accept-replacement stores such characters as a look-alike ('\xC5\x81' as 'L') or '?'.\n\n",
     true},
    {"delete", RunDelete,
     "usage: contacts delete N|ENTRYID\n\n"
     "Deletes contact N (or the contact with that EntryID) from the address book.\n"
     "The numbers of the contacts after it move up by one.\n",
     false},
    {"export", RunExport,
     "usage: contacts export [--format vcard|csv|outlook-csv] [FILE|-]\n\n"
     "Writes every contact to FILE, or to standard output for - or no FILE. The\n"
     "format comes from --format, else from the name (.vcf, .vcard, .csv); standard\n"
     "output gets vCard unless told otherwise. vCard 3.0 and CSV (a header row of\n"
     "the field names, as in 'contacts show') are UTF-8 with CR LF line ends;\n"
     "outlook-csv is CSV with Outlook's column names (First Name, E-mail Address,\n"
     "...), which Outlook, Google Contacts and Thunderbird import.\n",
     false},
    {"import", RunImport,
     "usage: contacts import [--format vcard|csv] [--accept-replacement] [--progress] FILE|-\n\n"
     "Reads contacts from FILE (- for standard input) and writes them to the address\n"
     "book: vCard 2.1, 3.0 or 4.0, or CSV with the record's field names or the\n"
     "columns of Outlook, Google Contacts or Thunderbird. A contact with the EntryID\n"
     "(vCard: UID) of a contact in the book, or with its first and last name and\n"
     "first e-mail address, updates that contact; any other is added. So running an\n"
     "import again, after it was interrupted or not, adds nothing twice.\n"
     "The whole file is checked first; a fault is reported with its line and\n"
     "nothing is changed. Text that the system's code page cannot hold is refused\n"
     "the same way; --accept-replacement stores such characters as a look-alike\n"
     "('\xC5\x81' as 'L') or '?', and a repeated import matches them so stored. A CSV\n"
     "file may name only some fields: the others keep the values of the contact it\n"
     "updates. At the end a summary says what the address book did not keep.\n"
     "--progress shows progress on standard error (it does on a console anyway).\n"
     "One import (or sync) at a time: a second one waits until the first is done.\n",
     false},
    {"sync", RunSync,
     "usage: contacts sync FOLDER [--prefer book|folder] [--dry-run] [--force-delete]\n"
     "                     [--accept-replacement] [--progress]\n"
     "       contacts sync URL [--user NAME] [--prefer book|server] [--dry-run]\n"
     "                     [--force-delete] [--accept-replacement] [--progress]\n\n"
     "Keeps the address book and FOLDER, one vCard per *.vcf file (as vdirsyncer\n"
     "and khard keep it), in step both ways: what was added, changed or deleted on\n"
     "one side since the last run is done on the other. The first run pairs contacts\n"
     "and cards as import matches them and makes a card of every other contact and a\n"
     "contact of every other card. A card is rewritten only in the values the address\n"
     "book holds; everything else in it stays as it is.\n\n"
     "A contact changed on both sides is a conflict: left as it is and listed (exit\n"
     "code 3), unless --prefer book or --prefer folder decides. A card with text the\n"
     "system's code page cannot hold is not stored and listed, unless\n"
     "--accept-replacement stores it with '?'. When every contact or every card of\n"
     "the last run is gone, nothing is done without --force-delete. --dry-run says\n"
     "what would be done and changes nothing. What the last run knew is kept in\n"
     "%LOCALAPPDATA%\\DOZA_ZOZuz\\sync, never in the folder.\n"
     "With a URL the other side is a CardDAV address book: the collection's URL, or\n"
     "the server's, from which the address book is found (several: they are listed).\n"
     "The login comes from 'contacts login' (or --user NAME and a typed password,\n"
     "--password-stdin to read it from standard input); http:// only for this\n"
     "computer unless --insecure-http. Writes are conditional: a card someone else\n"
     "changed meanwhile is a conflict, never overwritten.\n"
     "Exit code: 0 done, 1 failed (a rerun finishes the work), 2 bad command line,\n"
     "3 done with conflicts left.\n",
     false},
    {"login", RunLogin,
     "usage: contacts login URL --user NAME [--password-stdin] [--insecure-http]\n\n"
     "Checks the user name and password against the CardDAV server at URL and, when\n"
     "they work, keeps them in the Windows Credential Manager (a generic credential\n"
     "named DOZA_ZOZuz.contacts:SCHEME://HOST:PORT), where 'contacts sync' finds them.\n"
     "The password is typed without echo, or read as one line of standard input\n"
     "with --password-stdin; it is never taken from the command line. A wrong\n"
     "password stores nothing (exit code 1). Plain http:// is refused unless the\n"
     "server is this computer (localhost, 127.0.0.1, ::1) or --insecure-http is given.\n",
     false},
    {"logout", RunLogout,
     "usage: contacts logout URL\n\n"
     "Removes the login that 'contacts login' kept for the server of URL.\n",
     false},
};

std::vector<std::string> Arguments()
{
    int nArgs = 0;
    wchar_t** ppArgs = CommandLineToArgvW(GetCommandLineW(), &nArgs);
    std::vector<std::string> vArgs;
    for (int i = 1; ppArgs && i < nArgs; ++i) vArgs.push_back(WideToUtf8(ppArgs[i]));
    LocalFree(ppArgs);
    return vArgs;
}

int Run(const std::vector<std::string>& vArgs)
{
    const CCommandLine line = CCommandLine::Parse(vArgs);
    if (line.m_strCommand.empty() || line.m_strCommand == "help") {
        const bool bAsked = line.m_bHelp || line.m_strCommand == "help";
        (bAsked ? WriteStdout : WriteStderr)(g_szToolHelp);
        return bAsked ? 0 : EXIT_CODE_USAGE;
    }
    for (const CCommand& command : g_Commands) {
        if (line.m_strCommand != command.pszName) continue;
        if (line.m_bHelp) {
            WriteStdout(std::string(command.pszHelp) + (command.bFields ? FieldListHelp() : ""));
            return 0;
        }
        return command.pRun(line);
    }
    throw UsageError("unknown command '" + line.m_strCommand + "' (see contacts --help)");
}

}  // namespace

namespace {

// The last resort: nothing may leave it, not even a failure to build the line.
void ReportError(const char* pszMessage) noexcept
{
    try {
        WriteStderr(std::string("error: ") + pszMessage + "\n");
    } catch (...) {
        WriteStderr("error: ");
        WriteStderr(pszMessage);
        WriteStderr("\n");
    }
}

}  // namespace

int main()
{
    PrepareStandardStreams();
    try {
        return Run(Arguments());
    } catch (const CClientError& e) {
        ReportError(e.what());
        return e.ExitCode();
    } catch (const std::exception& e) {
        ReportError(e.what());
    } catch (...) {
        ReportError("unexpected failure");
    }
    return EXIT_CODE_FAILURE;
}
