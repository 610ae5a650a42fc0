// Command lines: program, switches in the order added, arguments.
#include "include/cef_command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <utility>
#include <vector>

namespace {

// Switch names are kept without their prefix and in lower case.
std::wstring SwitchKey(std::wstring name) {
  // Only one prefix is stripped: "--Foo" becomes "foo", "/X" becomes "x", and "---a" keeps a dash
  // as "-a". Each character is lowered with towlower, so a name matches however it was spelled.
  size_t prefix = 0;
  if (name.rfind(L"--", 0) == 0) {
    prefix = 2;
  } else if (!name.empty() && (name[0] == L'-' || name[0] == L'/')) {
    prefix = 1;
  }
  name.erase(0, prefix);
  for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

// Quotes an argument the way CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
  // An argument with no space, tab or quote passes through unchanged. An empty one falls through
  // and becomes a pair of quotes, so it still counts as an argument when read back.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  // Backslashes are counted rather than copied, because what they need depends on the next
  // character. Before a quote, each one is doubled and the quote is escaped, so a\"b becomes
  // "a\\\"b". Anywhere else they are copied as they are.
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// Switches are (key, value) pairs kept in the order first added. When read_only_ is set, every
// setter and Init method returns without effect, while the getters keep working.
class CommandLineImpl : public CefCommandLine {
 public:
  explicit CommandLineImpl(bool read_only = false) : read_only_(read_only) {}

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }
  // The copy is always writable, even when it is made from a frozen line such as the global one.
  CefRefPtr<CefCommandLine> Copy() override {
    CefRefPtr<CommandLineImpl> copy = new CommandLineImpl();
    copy->program_ = program_;
    copy->switches_ = switches_;
    copy->arguments_ = arguments_;
    return copy.get();
  }

  void InitFromArgv(int argc, const char* const* argv) override {
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) args.push_back(CefString(argv[i]).ToWString());
    InitFromList(args);
  }

  void InitFromString(const CefString& command_line) override {
    std::vector<std::wstring> args;
    int argc = 0;
    std::wstring text = command_line.ToWString();
    if (!text.empty()) {
      // Empty text is never handed to CommandLineToArgvW; it gives an empty args, and so does a
      // failed parse. InitFromList then leaves the line empty.
      LPWSTR* argv = CommandLineToArgvW(text.c_str(), &argc);
      if (argv) {
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        LocalFree(argv);
      }
    }
    InitFromList(args);
  }

  void Reset() override {
    if (read_only_) return;
    program_.clear();
    switches_.clear();
    arguments_.clear();
  }

  // Appends to argv without clearing it. The program always comes first, even when empty.
  // Arguments follow a lone "--", so reparsing never takes an argument that begins with "--" for a
  // switch.
  void GetArgv(std::vector<CefString>& argv) override {
    argv.push_back(program_);
    for (auto& s : switches_) argv.push_back(SwitchText(s));
    if (!arguments_.empty()) {
      argv.push_back(L"--");
      for (auto& a : arguments_) argv.push_back(a);
    }
  }

  // Every part is quoted with Quote, so InitFromString reads the same program, switches and
  // arguments back.
  CefString GetCommandLineString() override {
    std::wstring out = Quote(program_);
    for (auto& s : switches_) out += L" " + Quote(SwitchText(s));
    if (!arguments_.empty()) {
      out += L" --";
      for (auto& a : arguments_) out += L" " + Quote(a);
    }
    return out;
  }

  CefString GetProgram() override { return program_; }
  void SetProgram(const CefString& program) override {
    if (!read_only_) program_ = program.ToWString();
  }

  bool HasSwitches() override { return !switches_.empty(); }
  bool HasSwitch(const CefString& name) override { return Find(SwitchKey(name)) != switches_.end(); }
  CefString GetSwitchValue(const CefString& name) override {
    auto it = Find(SwitchKey(name));
    return it == switches_.end() ? CefString() : CefString(it->second);
  }
  // Merges into the caller's map. Keys are the stored lower-case names without prefix, and an
  // entry already in the map under that key is overwritten.
  void GetSwitches(SwitchMap& switches) override {
    for (auto& s : switches_) switches[s.first] = s.second;
  }
  void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
    if (read_only_) return;
    std::wstring key = SwitchKey(name);
    // A name that is only a prefix, such as "--", leaves an empty key and is ignored.
    if (key.empty()) return;
    // A switch given twice keeps its place and takes the last value.
    auto it = Find(key);
    if (it != switches_.end()) it->second = value.ToWString();
    else switches_.emplace_back(key, value.ToWString());
  }

  bool HasArguments() override { return !arguments_.empty(); }
  void GetArguments(ArgumentList& arguments) override {
    for (auto& a : arguments_) arguments.push_back(a);
  }
  void AppendArgument(const CefString& argument) override {
    if (!read_only_) arguments_.push_back(argument.ToWString());
  }
  void Freeze() { read_only_ = true; }

  // The old program moves to the front of the arguments and the switches stay. So "app --x y"
  // wrapped by "w" becomes program w with arguments app and y, and the rebuilt string is w --x --
  // app y.
  void PrependWrapper(const CefString& wrapper) override {
    if (read_only_ || wrapper.empty()) return;
    arguments_.insert(arguments_.begin(), program_);
    program_ = wrapper.ToWString();
  }

 private:
  using Switch = std::pair<std::wstring, std::wstring>;

  // Linear search with exact comparison, so callers must pass a key already normalized by
  // SwitchKey.
  std::vector<Switch>::iterator Find(const std::wstring& key) {
    return std::find_if(switches_.begin(), switches_.end(), [&](const Switch& s) { return s.first == key; });
  }
  // An empty value renders a bare switch, so a switch appended without a value and one given an
  // empty value print the same.
  static std::wstring SwitchText(const Switch& s) {
    return s.second.empty() ? L"--" + s.first : L"--" + s.first + L"=" + s.second;
  }

  // The first entry is the program, and a lone "--" ends switch parsing. An entry longer than two
  // characters that starts with "--" is a switch; everything else, including "-x" and "/x", is an
  // argument. The value starts after the first '=', so "--a=b=c" gives key a and value "b=c".
  void InitFromList(const std::vector<std::wstring>& args) {
    if (read_only_) return;
    // Reset first, so a second Init replaces the line rather than adding to it.
    Reset();
    if (args.empty()) return;
    program_ = args[0];
    bool only_arguments = false;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::wstring& a = args[i];
      if (!only_arguments && a == L"--") {
        only_arguments = true;
      } else if (!only_arguments && a.size() > 2 && a.rfind(L"--", 0) == 0) {
        size_t eq = a.find(L'=');
        std::wstring key = SwitchKey(a.substr(0, eq));
        std::wstring value = eq == std::wstring::npos ? std::wstring() : a.substr(eq + 1);
        auto it = Find(key);
        if (it != switches_.end()) it->second = value;
        else switches_.emplace_back(key, value);
      } else {
        arguments_.push_back(a);
      }
    }
  }

  bool read_only_;
  std::wstring program_;
  std::vector<Switch> switches_;
  std::vector<std::wstring> arguments_;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl(); }

// Built once from the process's own command line; function-local static initialization is
// thread-safe. It is then frozen so no client can change it, and Copy gives a writable version.
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  static CefRefPtr<CefCommandLine> global = [] {
    CefRefPtr<CommandLineImpl> line = new CommandLineImpl();
    line->InitFromString(GetCommandLineW());
    line->Freeze();
    return CefRefPtr<CefCommandLine>(line.get());
  }();
  return global;
}
