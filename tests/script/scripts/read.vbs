' Reading through VBScript: creation by ProgID, Count, the default Item by
' number and by EntryID, For Each, every kind of property, Find, and the
' errors of reading. Argument 1: a UTF-16 file with "ZOË", "šárka" and "中".
Option Explicit
On Error Resume Next
Dim nFailed : nFailed = 0

' An error left by a skipped statement fails the next check.
Sub Check(strName, bOk)
    If Err.Number <> 0 Then
        WScript.Echo "FAIL " & strName & ": error " & Hex(Err.Number) & " " & Err.Source & ": " & Err.Description
        nFailed = nFailed + 1
    ElseIf bOk Then
        WScript.Echo "PASS " & strName
    Else
        WScript.Echo "FAIL " & strName
        nFailed = nFailed + 1
    End If
    Err.Clear
End Sub

Sub CheckError(strName, nNumber, strSource, strPart)
    If Err.Number = nNumber And Err.Source = strSource And InStr(Err.Description, strPart) > 0 Then
        WScript.Echo "PASS " & strName
    Else
        WScript.Echo "FAIL " & strName & ": got " & Hex(Err.Number) & " " & Err.Source & ": " & Err.Description
        nFailed = nFailed + 1
    End If
    Err.Clear
End Sub

Dim fso, data, strUpperZoe, strLowerSarka, strChinese
Set fso = CreateObject("Scripting.FileSystemObject")
Set data = fso.OpenTextFile(WScript.Arguments(0), 1, False, -1)
strUpperZoe = data.ReadLine
strLowerSarka = data.ReadLine
strChinese = data.ReadLine
data.Close
Check "test data read", Len(strUpperZoe) = 3

Dim book, versioned
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Check "CreateObject by the version-independent ProgID", Not book Is Nothing
Set versioned = CreateObject("DOZA_ZOZuz.AddressBook.1")
Check "CreateObject by the versioned ProgID", versioned.Count = 4
Check "Count is the mail users of every container", book.Count = 4

' Index types: a literal (VT_I2), a Long, a Double, a numeric text is an EntryID.
Dim c, nLong, dDouble
Set c = book(1)
Check "default member with a literal", c.DisplayName = "Ann Lee"
nLong = CLng(4)
Set c = book.Item(nLong)
Check "Item with a Long reaches the second container", c.DisplayName = "Bob Stone"
dDouble = CDbl(2)
Set c = book(dDouble)
Check "Item with a Double", c.LastName = "M" & Chr(252) & "ller"

Dim strID
strID = book(3).EntryID
Check "EntryID is 32 hexadecimal digits", Len(strID) = 32
Set c = book(strID)
Check "Item by EntryID", c.Index = 3
Set c = book(LCase(strID))
Check "Item by EntryID in lower case", c.Index = 3

' Every kind of property.
Set c = book(1)
Check "text properties", c.FirstName = "Ann" And c.CompanyName = "Harbour Clinic" And _
    c.Email2Address = "a.lee@clinic.example" And c.MobileTelephoneNumber = "+44 7700 900123"
Check "an empty text is an empty string", c.HomeFaxNumber = "" And VarType(c.HomeFaxNumber) = vbString
Check "CreationTime is a Date in local time", VarType(c.CreationTime) = vbDate And _
    c.CreationTime = DateSerial(2021, 1, 4) + TimeSerial(5, 6, 7)
Check "LastModificationTime", c.LastModificationTime = DateSerial(2022, 1, 10) + TimeSerial(11, 12, 13)
Check "birthday day and month", c.BirthdayDay = 4 And c.BirthdayMonth = 7 And VarType(c.BirthdayDay) = vbLong
Check "no time is the date 0", CDbl(book(2).CreationTime) = 0
Check "Index", book(2).Index = 2

Dim strNames, nSeen
strNames = ""
nSeen = 0
For Each c In book
    strNames = strNames & c.FirstName & "|"
    nSeen = nSeen + 1
Next
Check "For Each visits every contact in order", nSeen = 4 And strNames = "Ann|Zo" & Chr(235) & "|" & Chr(138) & Chr(225) & "rka|Bob|"

' Find: names, company, e-mail, phone; case-insensitive beyond ASCII.
Dim found
Set found = book.Find("LEE")
Check "Find by name ignores case", found.Count = 1 And found(1).FirstName = "Ann"
Set found = book.Find("sons")
Check "Find by company", found.Count = 1 And found.Item(1).FirstName = "Bob"
Set found = book.Find("example")
Check "Find by e-mail address", found.Count = 2
Set found = book.Find("555 01")
Check "Find by phone number", found.Count = 1 And found(1).LastName = "Stone"
Set found = book.Find(strUpperZoe)
Check "Find folds non-ASCII letters", found.Count = 1 And found(1).Index = 2
Set found = book.Find(strLowerSarka)
Check "Find folds letters outside Latin-1", found.Count = 1 And found(1).Index = 3
Set found = book.Find("nobody")
Check "Find with no match", found.Count = 0
Set found = book.Find("e")
nSeen = 0
For Each c In found
    nSeen = nSeen + 1
Next
Check "For Each over a ContactList", nSeen = found.Count And nSeen = 3

' Errors of reading.
Set c = book(0)
CheckError "index 0", &H80041001, "DOZA_ZOZuz.AddressBook.Item", "there is no contact 0"
Set c = book(5)
CheckError "index after the last", &H80041001, "DOZA_ZOZuz.AddressBook.Item", "has 4 contacts"
Set c = book(1.5)
CheckError "index with a fraction", &H80041004, "DOZA_ZOZuz.AddressBook.Item", "whole number"
Set c = book(Nothing)
CheckError "index of the wrong type", &H80041004, "DOZA_ZOZuz.AddressBook.Item", "EntryID"
Set c = book("00000000")
CheckError "unknown EntryID", &H80041001, "DOZA_ZOZuz.AddressBook.Item", "EntryID ""00000000"""
Set found = book.Find("lee")
Set c = found(2)
CheckError "list index after the last", &H80041001, "DOZA_ZOZuz.ContactList.Item", "the list has 1"
Check "no error left", True
WScript.Echo "DONE"
WScript.Quit nFailed
