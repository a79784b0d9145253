' Writing through VBScript: every kind of property, text the address book
' cannot hold, Add, Remove, Delete, Flush and Refresh, and Contact objects
' across Flush and Refresh. The test reads the stored result back.
' Argument 1: a UTF-16 file with "ZOË", "šárka", "中" and "Łódź".
Option Explicit
On Error Resume Next
Dim nFailed : nFailed = 0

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

Dim fso, data, strChinese, strLodz
Set fso = CreateObject("Scripting.FileSystemObject")
Set data = fso.OpenTextFile(WScript.Arguments(0), 1, False, -1)
data.ReadLine
data.ReadLine
strChinese = data.ReadLine
strLodz = data.ReadLine
data.Close
Check "test data read", Len(strChinese) = 1 And Len(strLodz) = 4

Dim book, ann, zoe, sarka, bob
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set ann = book(1)
Set zoe = book(2)
Set sarka = book(3)
Set bob = book(4)

' A write changes the cache at once: another object for the contact sees it.
ann.JobTitle = "Surgeon"
Check "a text write is seen at once", book(1).JobTitle = "Surgeon"
zoe.HomeAddressCity = "Z" & Chr(252) & "rich"
Check "a non-ASCII text of the code page is kept", book(2).HomeAddressCity = "Z" & Chr(252) & "rich"
ann.BirthdayDay = 12
Check "a number", ann.BirthdayDay = 12 And ann.BirthdayMonth = 7
ann.CreationTime = DateSerial(2020, 2, 3) + TimeSerial(4, 5, 6)
Check "a date", ann.CreationTime = DateSerial(2020, 2, 3) + TimeSerial(4, 5, 6)
ann.CreationTime = Now
Check "Now", Abs(CDbl(ann.CreationTime) - CDbl(Now)) < 3 / 86400
ann.LastModificationTime = "2019-05-06T07:08:09Z"
Check "an ISO 8601 UTC text", ann.LastModificationTime = DateSerial(2019, 5, 6) + TimeSerial(7, 8, 9)
ann.LastModificationTime = "2019-05-06T09:08:09+02:00"
Check "an ISO 8601 text with an offset", ann.LastModificationTime = DateSerial(2019, 5, 6) + TimeSerial(7, 8, 9)
ann.LastModificationTime = "2019-05-07"
Check "an ISO 8601 date", ann.LastModificationTime = DateSerial(2019, 5, 7)
ann.LastModificationTime = 43000.25
Check "an OLE date number", CDbl(ann.LastModificationTime) = 43000.25
ann.LastModificationTime = "yesterday"
CheckError "a time text that is no date", &H80041004, "DOZA_ZOZuz.Contact.LastModificationTime", "ISO 8601"
Check "a refused time changes nothing", CDbl(ann.LastModificationTime) = 43000.25

' Text outside the code page is refused, naming the property and the character.
sarka.FirstName = "Sa" & strChinese
CheckError "a character outside the code page", &H80041003, "DOZA_ZOZuz.Contact.FirstName", "U+4E2D"
sarka.HomeAddressCity = strLodz
CheckError "a character the code page would replace by a look-alike", &H80041003, _
    "DOZA_ZOZuz.Contact.HomeAddressCity", "Contact.HomeAddressCity: the address book cannot store the character U+0141"
Check "a refused text changes nothing", sarka.FirstName = Chr(138) & Chr(225) & "rka" And sarka.HomeAddressCity = ""

' Add, Remove and Delete are pending until Flush.
Dim dee, eve
Set dee = book.Add()
Check "Add appends an empty contact", book.Count = 5 And dee.Index = 5 And dee.FirstName = ""
dee.FirstName = "Dee"
dee.LastName = "New"
dee.Email1Address = "dee@example.org"
Set eve = book.Add
eve.FirstName = "Eve"
eve.Delete
book.Remove 4
Check "Remove leaves the contact until Flush", book.Count = 6 And bob.FirstName = "Bob"
bob.JobTitle = "Owner"
CheckError "a write to a removed contact", &H80041002, "DOZA_ZOZuz.Contact.JobTitle", "was removed"
book.Remove 9
CheckError "Remove out of range", &H80041001, "DOZA_ZOZuz.AddressBook.Remove", "there is no contact 9"

book.Flush
Check "Flush", Err.Number = 0
Check "Count after Flush", book.Count = 4
Check "a Contact object follows its contact across Flush", ann.Index = 1 And ann.JobTitle = "Surgeon"
Check "a new contact is found by the identifier it received", dee.Index = 4 And Len(dee.EntryID) = 32 _
    And dee.FirstName = "Dee"
Dim x
x = bob.FirstName
CheckError "a removed contact is gone after Flush", &H80041002, "DOZA_ZOZuz.Contact.FirstName", _
    "Contact.FirstName: the contact no longer exists"
x = eve.Index
CheckError "a contact added and deleted is never stored", &H80041002, "DOZA_ZOZuz.Contact.Index", "no longer exists"

' Refresh drops pending changes and reads the book again.
Dim temp
ann.JobTitle = "Changed"
Set temp = book.Add
book.Refresh
Check "Refresh drops a pending write", ann.JobTitle = "Surgeon" And book.Count = 4
x = temp.FirstName
CheckError "Refresh drops a pending addition", &H80041002, "DOZA_ZOZuz.Contact.FirstName", "no longer exists"
dee.JobTitle = "Typist"
book.Flush
Check "a new contact written a second time", dee.Index = 4 And dee.JobTitle = "Typist"

Check "no error left", True
WScript.Echo "DONE"
WScript.Quit nFailed
