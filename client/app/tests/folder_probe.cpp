// Started by the tests in a working folder other than its own: writes the
// English text of "10020" into the file its argument names and logs two
// lines through the client log, both configured from files beside it.
#include <windows.h>

#include <cstdio>

#include <log4cplus/hierarchy.h>

#include "app/language.h"
#include "app/log.h"
#include "app/text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  language::LanguageTable::Instance().SetLanguage("4");
  std::string quit = text::WideToUtf8(language::Text("10020"));
  FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 3;
  fwrite(quit.data(), 1, quit.size(), out);
  fclose(out);
  CLog::OutPutInfo("version:2.1.0.3");
  CLog::OutPutInfo("writeLog: \xE5\xAE\xA2\xE6\x9C\x8D");  // 客服 in UTF-8
  CLog::instance().getHierarchy().shutdown();
  return 0;
}
