' What a Contact's kept values must never hide: a change through a second
' object of the same contact, through Find's list and For Each, and what
' Flush and Refresh read again after another book object stored a change.
' Also the lookups that find contacts: a number given as text, an EntryID.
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

Dim book, other, ann, zoe, again, list, c
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set other = CreateObject("DOZA_ZOZuz.AddressBook")

Set c = book("3")
Check "a number as text is an index", c.FirstName = Chr(138) & Chr(225) & "rka"
Set c = book(CStr(WScript.Arguments(0)))
Check "a number from the command line is an index", c.FirstName = "Bob"

Set ann = book(1)
Check "values read once", ann.JobTitle = "" And ann.CompanyName = "Harbour Clinic"
Set again = book(LCase(ann.EntryID))
again.JobTitle = "Surgeon"
Check "a write through a second object of the contact", ann.JobTitle = "Surgeon"
Set list = book.Find("lee")
Set c = list(1)
c.JobTitle = "Chief"
Check "a write through Find's list", ann.JobTitle = "Chief" And again.JobTitle = "Chief"
For Each c In book
    If c.FirstName = "Ann" Then c.CompanyName = "Harbour Hospital"
Next
Check "a write through For Each", ann.CompanyName = "Harbour Hospital"
ann.CreationTime = "2020-02-03"
Check "a time written", again.CreationTime = DateSerial(2020, 2, 3)
ann.BirthdayMonth = 8
Check "a number written", list(1).BirthdayMonth = 8 And again.BirthdayDay = 4

' Another book object of this process stores a change; this book sees it
' when it reads the address book again.
Set zoe = book(2)
Check "Zoe read", zoe.JobTitle = ""
Set c = other(2)
c.JobTitle = "Editor"
other.Flush
book.Flush
Check "Flush reads again what another object stored", zoe.JobTitle = "Editor" And ann.JobTitle = "Chief"
c.JobTitle = "Publisher"
other.Flush
book.Refresh
Check "Refresh reads again what another object stored", zoe.JobTitle = "Publisher" And _
    ann.CompanyName = "Harbour Hospital"
Set c = book(ann.EntryID)
Check "an EntryID found again after Refresh", c.Index = 1 And c.JobTitle = "Chief"

Check "no error left", True
WScript.Echo "DONE"
WScript.Quit nFailed
