#pragma once
// What a Flush could not do, told in one message that stays readable however
// many contacts failed: the first ones named, the rest counted by cause.
#include <cstddef>
#include <string>
#include <vector>

class CFlushReport
{
public:
    // How many contacts are named one by one; the rest are counted.
    static constexpr size_t NAMED_CONTACTS = 20;

    // A contact that was not (completely) written: strLabel says which and
    // what became of it ("contact 1 (Ann Lee) was not updated"), strCause why;
    // strGroup is the cause the rest are counted by (strCause when empty).
    // bKept: the change stays pending. Returns the entry's number.
    size_t ContactFailed(std::string strLabel, std::string strCause, bool bKept,
                         std::string strGroup = {});
    // The kept change of entry nEntry found its contact gone after the reload.
    void Dropped(size_t nEntry);
    void ReadFailures(const std::vector<std::string>& vFailures);

    bool Empty() const noexcept { return m_vEntries.empty() && m_strRead.empty(); }
    std::string Text() const;

private:
    struct CEntry
    {
        std::string strLabel;
        std::string strCause;
        std::string strGroup;
        bool bKept;
        bool bDropped;
    };
    std::string CountedRest() const;

    std::vector<CEntry> m_vEntries;
    std::string m_strRead;
};

// 2517 as "2,517".
std::string WithThousands(size_t n);
