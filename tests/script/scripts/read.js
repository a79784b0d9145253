// Reading through JScript: new ActiveXObject, Count, Item and the default
// member, new Enumerator over the book and over a ContactList, property gets
// whose result is unused, every kind of property, and the errors of reading
// (JScript has no error source: the description names what failed).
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

var book = null;
check("new ActiveXObject by ProgID", function () {
    book = new ActiveXObject("DOZA_ZOZuz.AddressBook");
    return book.Count == 4;
});
check("new ActiveXObject by the versioned ProgID", function () {
    return new ActiveXObject("DOZA_ZOZuz.AddressBook.1").Count == 4;
});
check("Item with a number", function () { return book.Item(1).DisplayName == "Ann Lee"; });
check("the default member", function () { return book(4).FirstName == "Bob"; });
check("Item with a double", function () { return book.Item(2.0).Index == 2; });
check("property gets and calls whose result is unused", function () {
    book.Count;
    book.Item(1);
    book(1).FirstName;
    return true;
});
check("Item by EntryID", function () {
    var strID = book(3).EntryID;
    return strID.length == 32 && book.Item(strID).Index == 3;
});
check("non-ASCII text", function () {
    return book(2).FirstName == "Zo\u00EB" && book(3).LastName == "\u017D\u00E1kov\u00E1";
});
check("times as dates: getVarDate gives nothing, but new Date takes them", function () {
    var d = new Date(book(1).CreationTime);
    return d.getFullYear() == 2021 && d.getMonth() == 0 && d.getDate() == 4 && d.getHours() == 5 &&
        d.getMinutes() == 6 && d.getSeconds() == 7;
});
check("birthday", function () { return book(1).BirthdayDay == 4 && book(1).BirthdayMonth == 7; });
check("new Enumerator over the book", function () {
    var strNames = "";
    for (var e = new Enumerator(book); !e.atEnd(); e.moveNext()) strNames += e.item().FirstName + "|";
    return strNames == "Ann|Zo\u00EB|\u0160\u00E1rka|Bob|";
});
check("Find folds case beyond ASCII", function () {
    return book.Find("ZO\u00CB").Count == 1 && book.Find("\u0161\u00C1RKA").Item(1).Index == 3;
});
check("new Enumerator over a ContactList", function () {
    var n = 0;
    for (var e = new Enumerator(book.Find("example")); !e.atEnd(); e.moveNext()) ++n;
    return n == 2;
});

checkError("index 0", 0x80041001, "AddressBook.Item: there is no contact 0", function () { book.Item(0); });
checkError("a negative index", 0x80041001, "there is no contact -1", function () { book.Item(-1); });
checkError("index after the last", 0x80041001, "the address book has 4 contacts", function () { book(5); });
checkError("index with a fraction", 0x80041004, "AddressBook.Item: the index must be a whole number",
    function () { book.Item(2.5); });
checkError("index of the wrong type", 0x80041004, "AddressBook.Item", function () { book.Item(null); });
checkError("list index", 0x80041001, "ContactList.Item: there is no contact 3",
    function () { book.Find("example").Item(3); });

WScript.Echo("DONE");
WScript.Quit(nFailed);
