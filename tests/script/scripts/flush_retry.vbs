' A Flush that cannot write keeps every change for the next one, and the
' Contact objects stay bound to their contacts: a changed contact, a new one
' and a removed one, then the same Flush once the store can be written, then
' Refresh. Argument 1: the store file, made read-only here and writable again.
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

Dim store, book, ann, bob, dee, x, nError
Set store = CreateObject("Scripting.FileSystemObject").GetFile(WScript.Arguments(0))
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set ann = book(1)
Set bob = book(4)
ann.JobTitle = "Chief"
Set dee = book.Add()
dee.FirstName = "Dee"
bob.Delete
Check "three changes pending", book.Count = 5

store.Attributes = 1
book.Flush
nError = Err.Number
Err.Clear
Check "Flush on a read-only store fails", nError = &H80004005
Check "the changed contact keeps its change", ann.Index = 1 And ann.JobTitle = "Chief"
Check "the new contact is still at the end, not yet stored", dee.Index = 5 And _
    dee.FirstName = "Dee" And dee.EntryID = "" And book.Count = 5
Check "the removed contact can still be read", bob.Index = 4 And bob.FirstName = "Bob"
bob.JobTitle = "Owner"
nError = Err.Number
Err.Clear
Check "and is still removed", nError = &H80041002

store.Attributes = 0
book.Flush
Check "the next Flush writes them all", book.Count = 4 And ann.Index = 1 And _
    ann.JobTitle = "Chief" And dee.Index = 4 And Len(dee.EntryID) = 32
x = bob.FirstName
nError = Err.Number
Err.Clear
Check "the removed contact is gone", nError = &H80041002

book.Refresh
Check "Refresh finds them again", ann.JobTitle = "Chief" And dee.FirstName = "Dee" And _
    book(dee.EntryID).Index = dee.Index

Check "no error left", True
WScript.Echo "DONE"
WScript.Quit nFailed
