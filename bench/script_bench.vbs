' The script benchmark's VBScript half, run by script_bench.exe:
'   cscript //nologo script_bench.vbs N RUNS
' For each piece of work, the median of RUNS runs in seconds, one line each:
' "figure <name> <seconds>". The floor is the engine's own: the same number
' of Scripting.Dictionary property reads.
Option Explicit
Dim n, nRuns, book, d, c, x, i, j, r, t, rgTimes(9), rgIDs(99), strRare
n = CLng(WScript.Arguments(0))
nRuns = CLng(WScript.Arguments(1)) ' at most 10: Wine's VBScript fails on ReDim here
Set book = CreateObject("DOZA_ZOZuz.AddressBook")
Set d = CreateObject("Scripting.Dictionary")
d.Add "k", 1
If book.Count <> n Then
    WScript.Echo "error the book has " & book.Count & " contacts, not " & n
    WScript.Quit 1
End If

Sub Report(strName)
    Dim a, b, tmp
    For a = 0 To nRuns - 1
        For b = a + 1 To nRuns - 1
            If rgTimes(b) < rgTimes(a) Then tmp = rgTimes(a) : rgTimes(a) = rgTimes(b) : rgTimes(b) = tmp
        Next
    Next
    WScript.Echo "figure " & strName & " " & Replace(CStr(rgTimes(nRuns \ 2)), ",", ".")
End Sub

For r = 0 To nRuns - 1 : t = Timer
    For i = 1 To n : Next
rgTimes(r) = Timer - t : Next : Report "empty"

For r = 0 To nRuns - 1 : t = Timer
    For Each c In book : Next
rgTimes(r) = Timer - t : Next : Report "foreach"

For r = 0 To nRuns - 1 : t = Timer
    For Each c In book
        x = c.FirstName : x = c.LastName : x = c.Email1Address
    Next
rgTimes(r) = Timer - t : Next : Report "read3"

For r = 0 To nRuns - 1 : t = Timer
    For i = 1 To n
        x = d.Count : x = d.Count : x = d.Count
    Next
rgTimes(r) = Timer - t : Next : Report "floor3"

For r = 0 To nRuns - 1 : t = Timer
    For Each c In book
        x = c.FirstName : x = c.LastName : x = c.DisplayName : x = c.Title
        x = c.HomeAddressCity : x = c.CompanyName : x = c.HomeAddressCountry
        x = c.Email1Address : x = c.Email2Address : x = c.Email3Address : x = c.EntryID
        x = c.HomeFaxNumber : x = c.HomeAddressStreet : x = c.JobTitle : x = c.MiddleName
        x = c.MobileTelephoneNumber : x = c.HomeTelephoneNumber : x = c.HomeAddressPostalCode
        x = c.HomeAddressState : x = c.BusinessAddressStreet : x = c.BusinessAddressCity
        x = c.BusinessAddressCountry : x = c.PersonalHomePage : x = c.BusinessFaxNumber
        x = c.BusinessTelephoneNumber : x = c.BusinessAddressPostalCode
        x = c.BusinessAddressState : x = c.CreationTime : x = c.LastModificationTime
        x = c.BirthdayDay : x = c.BirthdayMonth
    Next
rgTimes(r) = Timer - t : Next : Report "read31"

For r = 0 To nRuns - 1 : t = Timer
    For i = 1 To n
        x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count
        x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count
        x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count
        x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count
        x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count : x = d.Count
        x = d.Count
    Next
rgTimes(r) = Timer - t : Next : Report "floor31"

For r = 0 To nRuns - 1 : t = Timer
    For i = 1 To n : Set c = book(i) : Next
rgTimes(r) = Timer - t : Next : Report "item"

For r = 0 To nRuns - 1 : t = Timer
    For i = 1 To n : x = d.Count : Next
rgTimes(r) = Timer - t : Next : Report "floor1"

' 100 lookups by EntryID spread over the book, 200 times over (a single
' round is too short for the engine's Timer).
For i = 0 To 99 : rgIDs(i) = book(1 + i * (n \ 100)).EntryID : Next
For r = 0 To nRuns - 1 : t = Timer
    For j = 1 To 200
        For i = 0 To 99 : Set c = book(rgIDs(i)) : Next
    Next
rgTimes(r) = Timer - t : Next : Report "entryid"

strRare = "person " & (100000 + n \ 2) & " example"
For r = 0 To nRuns - 1 : t = Timer
    x = book.Find(strRare).Count
rgTimes(r) = Timer - t : Next : Report "find"
If x <> 1 Then WScript.Echo "error Find found " & x

For r = 0 To nRuns - 1 : t = Timer
    For i = 1 To 1000
        Set c = book.Add()
        c.FirstName = "Added" & i : c.LastName = "Contact" : c.Email1Address = "added" & i & "@example.com"
    Next
    book.Flush
rgTimes(r) = Timer - t : Next : Report "add1000"

WScript.Echo "done"
