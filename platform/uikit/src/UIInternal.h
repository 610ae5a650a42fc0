// Helpers shared by the kit's sources only: logging, text conversion, the
// skin archive reader and the process-wide image cache.
#pragma once

#include <string>

#include "UIBase.h"

namespace DuiLib {
namespace kit {

// One line to the debugger output, prefixed with "uikit: ".
void Log(const wchar_t* fmt, ...);

std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& s);

}  // namespace kit
}  // namespace DuiLib
