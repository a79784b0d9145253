#include "Record.h"
#include <utility>

void CRecord::Clear() noexcept
{
    for (TextField field : g_RecordTextFields)
        SysFreeString(std::exchange(m_Record.*field, nullptr));
}

void SetText(DOZA_ZOZuzContact& record, TextField field, BSTR bstr)
{
    BSTR bstrCopy = CBstr::Copy(bstr).Detach();
    SysFreeString(std::exchange(record.*field, bstrCopy));
}
