#include "Record.h"
#include <utility>

const TextField g_TextFields[27] = {
#define DOZA_FIELD_ITEM(name) &DOZA_ZOZuzContact::name,
    DOZA_RECORD_TEXT_FIELDS(DOZA_FIELD_ITEM)
#undef DOZA_FIELD_ITEM
};

void CRecord::Clear() noexcept
{
    for (TextField field : g_TextFields) SysFreeString(std::exchange(m_Record.*field, nullptr));
}

void CRecord::SetText(TextField field, BSTR bstr)
{
    BSTR bstrCopy = CBstr::Copy(bstr).Detach();
    SysFreeString(std::exchange(m_Record.*field, bstrCopy));
}
