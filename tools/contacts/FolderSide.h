#pragma once
// A folder of vCard files, one card per *.vcf file (the layout vdirsyncer and
// khard keep): a card's id is its file name, its version the file's size and
// modification time. Writes go to a temporary file in a hidden folder inside
// it that is renamed into place, so that no reader ever sees half a card.
#include "CardSide.h"
#include "support/KernelHandle.h"

class CFolderSide : public CCardSide
{
public:
    // Creates the folder when it is missing (unless told not to: then it lists no card).
    explicit CFolderSide(const std::string& strFolder, bool bCreate = true);
    ~CFolderSide() override;
    CFolderSide(const CFolderSide&) = delete;
    CFolderSide& operator=(const CFolderSide&) = delete;

    const char* Name() const override { return "folder"; }
    std::string Location() const override { return m_strFolder; }
    std::vector<CCardVersion> List() override;
    std::vector<CCard> Read(const std::vector<std::string>& vIds) override;
    CCardVersion Create(const std::string& strUid, const std::string& strBytes) override;
    std::string Replace(const std::string& strId, const std::string& strExpectedVersion,
                        const std::string& strBytes) override;
    void Remove(const std::string& strId, const std::string& strExpectedVersion) override;

private:
    static void RemoveLeftovers(const std::wstring& wstrFolder);
    std::wstring PathOf(const std::string& strId) const;
    // "" when the file is gone.
    std::string VersionOf(const std::string& strId) const;
    // Writes the bytes beside the card and renames them onto its name.
    void Put(const std::string& strId, const std::string& strBytes, bool bReplace);

    std::string m_strFolder;        // full path, no final separator
    std::wstring m_wstrTempFolder;  // made at the first write, removed at the end
    // Held open without sharing while the run lives: a later run that can delete
    // it knows the folder's owner is gone (process ids are reused, so they cannot tell).
    CFileHandle m_hTempLock;
};

// A file name for a card from its UID: characters outside [A-Za-z0-9._-] become
// '_', and the name is one Windows and Linux both accept ("" gives "card").
std::string CardFileName(const std::string& strUid);
