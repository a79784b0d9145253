// A Flush that the address book refuses, seen from JScript, which has no
// error source: the description alone says what failed.
var nFailed = 0;

function hex(n) { return (n >>> 0).toString(16).toUpperCase(); }
function check(strName, fn) {
    try {
        var result = fn();
        if (result === true) WScript.Echo("PASS " + strName);
        else { WScript.Echo("FAIL " + strName + ": got " + result); ++nFailed; }
    } catch (e) {
        WScript.Echo("FAIL " + strName + ": error " + hex(e.number) + " " + e.description);
        ++nFailed;
    }
}

var book = new ActiveXObject("DOZA_ZOZuz.AddressBook");
var bob = book.Item(4);
bob.JobTitle = "Owner";
check("Flush raises the server's description", function () {
    try {
        book.Flush();
        return "no error";
    } catch (e) {
        return (e.number >>> 0) == 0x80004005 &&
            e.description.indexOf("Flush failed: contact 4 (Bob Stone) was not updated") == 0;
    }
});
check("the Contact object still refers to its contact", function () {
    return bob.FirstName == "Bob" && bob.Index == 4 && bob.JobTitle == "Owner";
});

WScript.Echo("DONE");
WScript.Quit(nFailed);
