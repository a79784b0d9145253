' Lists the address book: cscript //nologo list.vbs
For Each c In CreateObject("DOZA_ZOZuz.AddressBook") : WScript.Echo c.DisplayName : Next
