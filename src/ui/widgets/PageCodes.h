#pragma once
// The window's page codes and head toolbar modes.
#include <cstdint>

namespace quillo {

// The pages of the window's page switch; a code names what the page is for,
// several codes may share one page widget.
enum PageCode : int32_t {
    QuPageCreateDatabase = 0,      // create the notebook file named by the path
    QuPageOpenDatabase = 1,        // open the notebook of the path with its password
    QuPageRecordPassword = 2,      // the password of a locked record
    QuPageNewFileName = 3,         // the name of a new notebook file
    QuPageNewFilePassword = 4,     // the password of the new notebook file
    QuPageChooseNotebook = 5,      // the password of a remote notebook being chosen
    QuPageRenewNotebook = 6,       // the password of the remote notebook, renewed
    QuPageList = 7,                // the record list
    QuPageRecord = 8,              // view a record
    QuPageNewRecord = 9,           // edit a new record
    QuPageTags = 10,               // the tags of the current record
    QuPageLockPassword = 11,       // set or change the current record's lock
    QuPageDatabasePassword = 12,   // change the notebook's password
    QuPageNotebooks = 13,          // choose a remote notebook
    QuPageOptions = 14,            // options, from the drawer
    QuPageOptionsAfterDatabase = 15, // options, after the notebook pages
    QuPageOptionsFromOpen = 16,    // options, from the open page
    QuPageOptionsFromCreate = 17,  // options, from the create page
    QuPageSync = 19,               // account sign-in or sync
    QuPageAbout = 22,              // about
};

// The number of page codes: 0 up to this, exclusive.
constexpr int32_t kPageCount = 23;

// The head toolbar's modes; each shows only what it names.
enum HeadMode : int32_t {
    QuHeadList = 0,          // the record list: drawer button, view, add, sync
    QuHeadSubPage = 1,       // sub-pages: back, title, done (disabled)
    QuHeadSubPageDone = 2,   // back, title, done (enabled)
    QuHeadRecord = 3,        // the record view: back, title, edit
    QuHeadDatabase = 4,      // the notebook pages while none is open
    QuHeadNotebooks = 5,     // the notebook list: back, title, notebook
};

} // namespace quillo
