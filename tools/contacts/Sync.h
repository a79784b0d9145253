#pragma once
// The address book and one side of cards kept in step both ways: pairing,
// change detection against the last run's state, conflicts, card merging.
#include "BookSession.h"
#include "CommandLine.h"
#include "CardSide.h"
#include "SyncState.h"

enum class CPrefer
{
    None,
    Book,
    Side
};

struct CSyncOptions
{
    CPrefer ePrefer = CPrefer::None;
    bool bDryRun = false;
    bool bForceDelete = false;
    bool bAcceptReplacement = false;
    bool bProgress = false;
};

enum : int
{
    EXIT_CODE_CONFLICTS = 3,  // done, with conflicts left for the user
};

// One run; returns the exit code (0, or 3 with conflicts left) after printing
// what it did. A failure raises CClientError saying what was done before it;
// the state then holds what was really done, and a rerun finishes the work.
int SyncBook(CBookSession& book, CCardSide& side, CSyncState& state, const CSyncOptions& options);
// SyncBook holding the locks of the pair and of the book, on the book this user's programs open.
int SyncBookLocked(CCardSide& side, CSyncState& state, const CSyncOptions& options);

// An argument with "://" in it is a server's URL, never a folder.
bool IsServerUrl(const std::string& strArgument);
// contacts sync URL: the book and a CardDAV address book (ServerCommands.cpp).
int SyncWithServer(const CCommandLine& line, const CSyncOptions& options);
