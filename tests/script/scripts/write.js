// Writing through JScript: times as numbers and ISO texts (a JScript Date is
// refused), \u escapes inside and outside the code page, Add, Remove by
// EntryID and Flush. The test reads the stored result back.
var nFailed = 0;

function hex(n) { return (n >>> 0).toString(16).toUpperCase(); }
function pass(strName) { WScript.Echo("PASS " + strName); }
function fail(strName, strWhy) { WScript.Echo("FAIL " + strName + ": " + strWhy); ++nFailed; }

function check(strName, fn) {
    try {
        var result = fn();
        if (result === true) pass(strName); else fail(strName, "got " + result);
    } catch (e) {
        fail(strName, "error " + hex(e.number) + " " + e.description);
    }
}

function checkError(strName, nNumber, strPart, fn) {
    try {
        fn();
        fail(strName, "no error");
    } catch (e) {
        if ((e.number >>> 0) == nNumber && e.description.indexOf(strPart) >= 0) pass(strName);
        else fail(strName, "got " + hex(e.number) + " " + e.description);
    }
}

var book = new ActiveXObject("DOZA_ZOZuz.AddressBook");
var ann = book.Item(1);

check("an OLE date number", function () {
    ann.CreationTime = 43000.5;
    var d = new Date(ann.CreationTime);
    return d.getFullYear() == 2017 && d.getMonth() == 8 && d.getDate() == 22 && d.getHours() == 12;
});
check("an ISO 8601 text", function () {
    ann.CreationTime = "2019-05-06T07:08:09Z";
    var d = new Date(ann.CreationTime);
    return d.getFullYear() == 2019 && d.getMonth() == 4 && d.getDate() == 6 && d.getHours() == 7 &&
        d.getMinutes() == 8 && d.getSeconds() == 9;
});
checkError("a JScript Date is refused", 0x80041004, "Contact.CreationTime: give a date", function () {
    ann.CreationTime = new Date();
});
check("text of the code page written with escapes", function () {
    ann.HomeAddressCity = "Z\u00FCrich \u0152uvre \u20AC";
    return ann.HomeAddressCity == "Z\u00FCrich \u0152uvre \u20AC";
});
checkError("text outside the code page", 0x80041003,
    "Contact.LastName: the address book cannot store the character U+03A9", function () {
        ann.LastName = "\u03A9mega";
    });
check("a refused text changes nothing", function () { return ann.LastName == "Lee"; });

var jo = null;
check("Add and fill a contact", function () {
    jo = book.Add();
    jo.FirstName = "Jo";
    jo.MobileTelephoneNumber = "+1 555 0199";
    return book.Count == 5 && jo.Index == 5;
});
var bob = book.Item(4);
check("Remove by EntryID", function () {
    book.Remove(bob.EntryID);
    return book.Count == 5;
});
checkError("Remove of an unknown EntryID", 0x80041001, "AddressBook.Remove: there is no contact with the EntryID",
    function () { book.Remove("0000"); });
check("Flush", function () {
    book.Flush();
    return book.Count == 4 && jo.Index == 4 && jo.EntryID.length == 32 && ann.HomeAddressCity.length == 14;
});
checkError("a removed contact is gone after Flush", 0x80041002, "Contact.Index: the contact no longer exists",
    function () { bob.Index; });

WScript.Echo("DONE");
WScript.Quit(nFailed);
