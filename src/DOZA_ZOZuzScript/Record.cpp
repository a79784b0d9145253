#include "Record.h"
#include <utility>

void CRecord::Clear() noexcept
{
    for (TextField field : g_RecordTextFields)
        SysFreeString(std::exchange(m_Record.*field, nullptr));
}

void CRecord::SetText(TextField field, BSTR bstr)
{
    BSTR bstrCopy = CBstr::Copy(bstr).Detach();
    SysFreeString(std::exchange(m_Record.*field, bstrCopy));
}
