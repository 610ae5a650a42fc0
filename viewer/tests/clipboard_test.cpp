// The clipboard reader: rich-edit entries, HTML fragments and bitmaps.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "clipboard_reader.h"
#include "dib_check.h"
#include "test_support.h"
#include "util.h"

namespace pictra {
namespace {

TEST(HtmlFragment, ConvertsToText) {
  struct Case {
    const wchar_t* html;
    const wchar_t* text;
  } cases[] = {
      {L"<img src=\"file:///C:/a/b.png\">", L"C:/a/b.png"},
      {L"<IMG alt=\"x\" SRC=\"FILE://C:/a/b.png\"/>", L"C:/a/b.png"},
      {L"<img data-src=\"no.png\" src=\"http://h/y.png\">", L"http://h/y.png"},
      {L"<p>Hello</p><p>World</p>", L"Hello\r\n\r\nWorld\r\n\r\n"},
      {L"<h2>T</h2>x<br>y<br/>z", L"Tx\r\ny\r\nz"},  // under two characters: no break
      {L"<h2>Title</h2>x", L"Title\r\n\r\nx"},
      {L"ab<ul><li>1</li><li>2</li></ul>", L"ab\r\n1\r\n2\r\n"},
      {L"<table><tr><td>1</td><td>2</td></tr></table>", L"1\t2\t\r\n"},
      {L"<script>var a = 1;</script><style>p{}</style>t<!-- <p>c</p> -->", L"t"},
      {L"a/b\r\n\tc", L"a//bc"},
      {L"&lt;b&gt; &amp;lt; &quot;&#39;&nbsp;.", L"<b> &lt; \"' ."},
      {L"<div>ab</div><div>cd</div>", L"ab\r\ncd\r\n"},
      {L"<span>text</span> <img src=\"file:///C:/p.png\"> more", L"text C:/p.png more"},
  };
  // Streaming the HTML into the failure message shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(HtmlFragmentToText(c.html), c.text) << c.html;
}

// "HTML Format" data as browsers put it on the clipboard.
std::string HtmlFormat(const std::string& fragment_utf8) {
  // Each offset field is eight zero-padded digits, so the header has the same length whatever the
  // offsets are. That lets its size be measured before the offsets are known.
  const std::string head_template =
      "Version:0.9\r\nStartHTML:%08d\r\nEndHTML:%08d\r\nStartFragment:%08d\r\nEndFragment:%08d\r\n";
  const std::string before = "<html><body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body></html>";
  char head[256];
  // With zeros the header is 97 bytes: 13 for the version line, then 20, 18, 24 and 22 for the
  // four offset lines.
  int head_size = snprintf(head, sizeof head, head_template.c_str(), 0, 0, 0, 0);
  int start_html = head_size;
  // Worked through for a 10-byte fragment: the fragment starts at 97 + 34 = 131, ends at 141, and
  // the HTML ends at 141 + 34 = 175.
  int start_fragment = start_html + static_cast<int>(before.size());
  int end_fragment = start_fragment + static_cast<int>(fragment_utf8.size());
  int end_html = end_fragment + static_cast<int>(after.size());
  // The real offsets fit in eight digits, so this header is exactly as long as the measured one,
  // and the offsets point at the right bytes.
  snprintf(head, sizeof head, head_template.c_str(), start_html, end_html, start_fragment, end_fragment);
  return head + before + fragment_utf8 + after;
}

TEST(HtmlFragment, TakesTheBytesBetweenTheOffsets) {
  std::wstring fragment;
  // The fragment holds three UTF-8 bytes and reads back as one UTF-16 character, so the bytes
  // between the offsets are decoded as UTF-8.
  ASSERT_TRUE(HtmlFormatFragment(HtmlFormat("<b>\xE5\x9B\xBE</b>"), &fragment));
  EXPECT_EQ(fragment, L"<b>\x56FE</b>");
  // No EndFragment field gives false.
  EXPECT_FALSE(HtmlFormatFragment("Version:0.9\r\nStartFragment:10\r\n", &fragment));
  // An end far beyond the data gives false.
  EXPECT_FALSE(HtmlFormatFragment("StartFragment:50\r\nEndFragment:9999\r\n", &fragment));
  // An end before the start gives false.
  EXPECT_FALSE(HtmlFormatFragment("StartFragment:30\r\nEndFragment:20\r\n", &fragment));
}

// Wraps the elements in the rich-edit root, with an Info element that carries the given version.
std::string RichEdit(const std::string& version, const std::string& elements) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QQRichEditFormat><Info version=\"" + version + "\"/>" +
         elements + "</QQRichEditFormat>";
}

TEST(RichEdit, TakesTheFirstImageOfAVersion1001Entry) {
  test::TempFolder folder;
  const std::wstring into = folder.path() + L"\\";  // the reader's folders end in a backslash
  // Write returns the full path of the file it made, used here as the source of the type 5
  // element.
  std::wstring gif = folder.Write(L"anim.gif", "GIF89a-animated");
  std::string gif_utf8 = WideToUtf8(gif);
  // A type 1 element gives its filepath, decoded from UTF-8. A type 5 element whose file exists is
  // copied into `into` under a fixed name, and the copy's path is returned. A type 5 element with
  // a missing file is skipped in favour of a later type 1. Another version, a missing Info,
  // another root, broken XML, no image element, or nesting too deep all give an empty path.
  struct Case {
    const char* name;
    std::string xml;
    std::wstring path;
  } cases[] = {
      {"type 1", RichEdit("1001", "<EditElement type=\"0\" text=\"hi\"/><EditElement type=\"1\" filepath=\"C:\\\xE5\x9B\xBE\\a.png\"/>"),
       L"C:\\\x56FE\\a.png"},
      {"type 5 copied", RichEdit("1001", "<EditElement type=\"5\" filepath=\"" + gif_utf8 + "\"/>"),
       folder / L"QuollaClipImage.gif"},
      {"type 5 missing, then type 1",
       RichEdit("1001", "<EditElement type=\"5\" filepath=\"C:\\none.gif\"/><EditElement type=\"1\" filepath=\"C:\\b.jpg\"/>"),
       L"C:\\b.jpg"},
      {"version 1002", RichEdit("1002", "<EditElement type=\"1\" filepath=\"C:\\b.jpg\"/>"), L""},
      {"no Info", "<QQRichEditFormat><EditElement type=\"1\" filepath=\"C:\\b.jpg\"/></QQRichEditFormat>", L""},
      {"other root", "<Other><Info version=\"1001\"/><EditElement type=\"1\" filepath=\"C:\\b.jpg\"/></Other>", L""},
      {"not xml", "<QQRichEditFormat><Info", L""},
      {"no image", RichEdit("1001", "<EditElement type=\"0\" text=\"hi\"/>"), L""},
      // TinyXML recurses per level: nesting like this would end the viewer.
      {"nested 200,000 deep",
       RichEdit("1001", "<EditElement type=\"1\" filepath=\"C:\\b.jpg\"/>" + [] {
         // 200,000 unclosed elements follow an image element that would otherwise be found, so the
         // empty result shows the whole entry is refused.
         std::string deep;
         for (int i = 0; i < 200000; ++i) deep += "<a>";
         return deep;
       }()), L""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathFromRichEdit(c.xml, into), c.path) << c.name;
  // The copy holds the source's bytes, not just its name.
  EXPECT_EQ(test::ReadFileBytes(folder / L"QuollaClipImage.gif"), "GIF89a-animated");
}

// Fills the clipboard with the given formats.
class Clipboard {
 public:
  // Tries for about a second (50 tries, 20 ms apart), since another process may hold the clipboard
  // open. EmptyClipboard then makes this process the owner, which SetClipboardData needs.
  Clipboard() {
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(20);
    EmptyClipboard();
  }
  // Closing publishes the data. Tests create a Clipboard in an inner scope so that it is closed
  // before the reader opens the clipboard.
  ~Clipboard() { CloseClipboard(); }
  void Put(UINT format, const void* data, size_t size) {
    // Puts a movable global copy of the bytes on the clipboard. Once SetClipboardData succeeds,
    // the system owns that memory.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(memory), data, size);
    GlobalUnlock(memory);
    SetClipboardData(format, memory);
  }
  void PutText(const std::string& format_name, const std::string& text) {
    // The size includes the terminating null. The format is registered by name, so the reader sees
    // the same id.
    Put(RegisterClipboardFormatA(format_name.c_str()), text.c_str(), text.size() + 1);
  }
  // Each wchar_t is two bytes on Windows; the +1 keeps the terminating null.
  void PutUnicode(const std::wstring& text) { Put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * 2); }
};

// Paints a gradient pixel by pixel, so the saved picture has known content. For 64 × 48 the
// channels reach 252 and 188, both within a byte.
HBITMAP Screenshot(int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) SetPixel(memory, x, y, RGB(x * 4, y * 4, 90));
  }
  // The bitmap is deselected before the memory DC is deleted, so the handle is left free to give
  // to the clipboard.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// `folder` must end in a backslash, because the pattern is appended directly. Folders that match
// are not counted.
int CountFiles(const std::wstring& folder, const wchar_t* pattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + pattern).c_str(), &data);
  // No match counts as zero files.
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

TEST(ClipboardReader, SameScreenshotPastedTwiceWritesOneFile) {
  test::EnsureGdiplus();
  test::TempFolder folder;
  const std::wstring into = folder.path() + L"\\";
  std::wstring first, second;
  {
    Clipboard clipboard;
    // CF_BITMAP takes a bitmap handle, not a memory block, so it bypasses Put.
    SetClipboardData(CF_BITMAP, Screenshot(64, 48));
  }
  // Reading the same clipboard twice must give the same path.
  first = ReadClipboardImage(into);
  second = ReadClipboardImage(into);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // The file name comes from the bytes written, so the second read finds the first file instead of
  // adding one.
  EXPECT_EQ(CountFiles(into, L"*"), 1);
  std::string bytes = test::ReadFileBytes(first);
  // The name is the MD5 hex digest of the JPEG's own bytes plus ".jpg".
  EXPECT_EQ(first, folder / (Utf8ToWide(Md5Hex(bytes)) + L".jpg"));
  SIZE size = test::PictureSize(first);
  EXPECT_EQ(size.cx, 64);
  EXPECT_EQ(size.cy, 48);
}

TEST(ClipboardReader, DeviceIndependentBitmapBecomesAJpeg) {
  test::EnsureGdiplus();
  test::TempFolder folder;
  const std::wstring into = folder.path() + L"\\";
  {
    Clipboard clipboard;
    struct {
      BITMAPINFOHEADER header;
      DWORD pixels[4 * 2];
    } dib = {};
    dib.header.biSize = sizeof dib.header;
    dib.header.biWidth = 4;
    // A positive height makes the 4 × 2 rows bottom-up. The block is the 40-byte header followed
    // by 32 bytes of pixels.
    dib.header.biHeight = 2;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 32;
    dib.header.biCompression = BI_RGB;
    for (DWORD& p : dib.pixels) p = 0x00FF8000;
    // Header and pixels are put as one packed block, as CF_DIB expects.
    clipboard.Put(CF_DIB, &dib, sizeof dib);
  }
  std::wstring path = ReadClipboardImage(into);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(test::PictureSize(path).cx, 4);
}

// A packed DIB: header, colour table and pixels as one block.
std::string Dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t colours_used,
                size_t colour_table_and_pixel_bytes, uint32_t image_size = 0) {
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bits;
  header.biCompression = compression;
  header.biSizeImage = image_size;
  header.biClrUsed = colours_used;
  std::string block(reinterpret_cast<const char*>(&header), sizeof header);
  // Every colour-table and pixel byte is 0x7f; only the sizes matter to the checks.
  return block + std::string(colour_table_and_pixel_bytes, '\x7f');
}

// The pixel offset follows the header fields. A 4 × 2 32-bit picture needs 32 bytes after the
// 40-byte header, so 31 is refused. 24-bit rows of 3 pixels, 9 bytes each, pad to 12. Without a
// colour count, 8 bits means 256 entries × 4 = 1024 bytes, giving offset 1064. Two colours give
// 48. Bit fields add three 4-byte masks, giving 52. Run-length data is bounded by biSizeImage.
TEST(DibCheck, PixelsMustLieInsideTheBlock) {
  const struct {
    const char* name;
    std::string block;
    long long offset;  // -1: refused
  } cases[] = {
      {"32-bit 4x2", Dib(4, 2, 32, BI_RGB, 0, 32), 40},
      {"32-bit top-down", Dib(4, -2, 32, BI_RGB, 0, 32), 40},
      {"one byte short", Dib(4, 2, 32, BI_RGB, 0, 31), -1},
      {"24-bit rows padded to 4 bytes", Dib(3, 2, 24, BI_RGB, 0, 24), 40},
      {"24-bit without the padding", Dib(3, 2, 24, BI_RGB, 0, 18), -1},
      {"8-bit with its full palette", Dib(4, 1, 8, BI_RGB, 0, 256 * 4 + 4), 40 + 1024},
      {"8-bit palette cut", Dib(4, 1, 8, BI_RGB, 0, 255 * 4), -1},
      {"8-bit with 2 colours", Dib(4, 1, 8, BI_RGB, 2, 8 + 4), 48},
      {"more colours than 8 bits hold", Dib(4, 1, 8, BI_RGB, 257, 257 * 4 + 4), -1},
      {"bit fields after a plain header", Dib(2, 1, 32, BI_BITFIELDS, 0, 12 + 8), 52},
      {"bit fields cut", Dib(2, 1, 32, BI_BITFIELDS, 0, 12 + 7), -1},
      {"header claims a huge picture", Dib(65535, 65535, 32, BI_RGB, 0, 64), -1},
      {"height wrapping 32 bits", Dib(1 << 30, 1 << 30, 32, BI_RGB, 0, 64), -1},
      {"colour count wrapping 32 bits", Dib(1, 1, 32, BI_RGB, 0x40000000, 64), -1},
      {"colour count of 2^32 - 1", Dib(1, 1, 24, BI_RGB, 0xFFFFFFFF, 64), -1},
      {"lowest height", Dib(1, INT32_MIN, 32, BI_RGB, 0, 64), -1},
      {"no width", Dib(0, 1, 32, BI_RGB, 0, 64), -1},
      {"odd bit count", Dib(1, 1, 7, BI_RGB, 0, 64), -1},
      {"run-length within its size", Dib(4, 4, 8, BI_RLE8, 0, 1024 + 16, 16), 1064},
      {"run-length beyond the block", Dib(4, 4, 8, BI_RLE8, 0, 1024 + 16, 17), -1},
      {"JPEG pixels", Dib(4, 4, 0, BI_JPEG, 0, 64, 64), -1},
      {"header only", Dib(1, 1, 32, BI_RGB, 0, 0), -1},
      {"shorter than a header", Dib(1, 1, 32, BI_RGB, 0, 64).substr(0, 39), -1},
  };
  for (const auto& c : cases) {
    auto offset = DibPixelOffset(reinterpret_cast<const unsigned char*>(c.block.data()), c.block.size());
    // An empty result is mapped to -1, so it can be compared with the table.
    EXPECT_EQ(offset ? static_cast<long long>(*offset) : -1, c.offset) << c.name;
  }
}

TEST(ClipboardReader, ABitmapClaimingMorePixelsThanItsBlockIsRefused) {
  test::TempFolder folder;
  const std::wstring into = folder.path() + L"\\";
  {
    Clipboard clipboard;
    // The header claims 4000 × 4000 × 4 = 64,000,000 bytes of pixels against 64 in the block.
    const std::string dib = Dib(4000, 4000, 32, BI_RGB, 0, 64);
    clipboard.Put(CF_DIB, dib.data(), dib.size());
  }
  EXPECT_EQ(ReadClipboardImage(into), L"");
  // A refused bitmap leaves no file behind.
  EXPECT_EQ(CountFiles(into, L"*"), 0);
}

TEST(ClipboardReader, FormatsAreTriedInOrder) {
  test::EnsureGdiplus();
  test::TempFolder folder;
  const std::wstring into = folder.path() + L"\\";
  const std::string rich = RichEdit("1001", "<EditElement type=\"1\" filepath=\"C:\\r.png\"/>");
  {
    Clipboard clipboard;
    clipboard.PutText("QQ_Unicode_RichEdit_Format", rich);
    clipboard.PutText("HTML Format", HtmlFormat("<img src=\"file:///C:/h.png\">"));
  }
  // The rich-edit entry is tried before HTML, so its path wins even when the HTML holds an image.
  EXPECT_EQ(ReadClipboardImage(into), L"C:\\r.png");
  {
    Clipboard clipboard;
    // A version 1002 entry is ignored, so the HTML is used next.
    clipboard.PutText("QQ_Unicode_RichEdit_Format", RichEdit("1002", "<EditElement type=\"1\" filepath=\"C:\\r.png\"/>"));
    clipboard.PutText("HTML Format", HtmlFormat("<p>x</p>\r\n<img src=\"file:///C:/h.png\">"));
    clipboard.PutUnicode(L"x");
  }
  // The HTML's text, with its image path, is taken before the plain Unicode text.
  EXPECT_EQ(ReadClipboardImage(into), L"xC:/h.png");  // line breaks removed
  {
    // Text without an image, with plain text beside it: the bitmap wins.
    Clipboard clipboard;
    // HTML without an image, even with matching plain text, loses to the bitmap, which is saved as
    // a JPEG.
    clipboard.PutText("HTML Format", HtmlFormat("<b>just text</b>"));
    clipboard.PutUnicode(L"just text");
    SetClipboardData(CF_BITMAP, Screenshot(8, 8));
  }
  std::wstring path = ReadClipboardImage(into);
  EXPECT_EQ(path.substr(path.size() - 4), L".jpg");
  {
    Clipboard clipboard;
    // Plain text alone gives nothing, even when it names a picture file.
    clipboard.PutUnicode(L"C:\\only\\text.png");
  }
  EXPECT_EQ(ReadClipboardImage(into), L"");
}

}  // namespace
}  // namespace pictra
