// Addresses that leave the client for another program of the system (mail
// links, links of schemes a browser cannot show). A page chooses them, so
// only plain mail links go out unasked, and without the parameters that
// would make a mail program attach local files; every other scheme goes only
// after the user agreed in a dialog naming the scheme and the address.
// UI thread.
#pragma once

#include <windows.h>

#include <string>

namespace external_links {

// The scheme of an address, lower case ("ms-test" of "MS-Test:x"); "" when none.
std::wstring Scheme(const std::wstring& address);
// A mail link without its attachment parameters ("attach", "attachment"
// and the like, in any case or percent-encoding).
std::wstring WithoutAttachments(const std::wstring& mail_link);
// Asks whether address may open in the program the system has for its
// scheme; true when the user said yes. The dialog is owned by owner's
// top-level window.
bool AskToOpen(HWND owner, const std::wstring& address);

}  // namespace external_links
