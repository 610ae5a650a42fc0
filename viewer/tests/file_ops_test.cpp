// Saving, rotating and handing addresses to the default web browser.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "file_ops.h"
#include "test_support.h"
#include "util.h"

namespace pictra {
namespace {

TEST(SaveName, ProposesPrefixTimeAndExtension) {
  SYSTEMTIME t = {};
  t.wYear = 2021;
  t.wMonth = 10;
  t.wDay = 11;
  t.wHour = 9;
  t.wMinute = 31;
  t.wSecond = 23;
  // With no prefix, the name is the year, month, day, hour, minute and second, each zero-padded,
  // then the extension.
  EXPECT_EQ(ProposedSaveName(L"", t, L"jpg"), L"20211011093123.jpg");
  // The prefix comes first, and the extension keeps its letter case.
  EXPECT_EQ(ProposedSaveName(L"QA", t, L"PNG"), L"QA20211011093123.PNG");
  // The filter is one description and one pattern, each ending in a null, plus a final null: 12 +
  // 6 + 1 = 19 characters.
  EXPECT_EQ(SaveFilter(L"gif"), std::wstring(L"gif (*.gif)\0*.gif\0\0", 19));
}

// A 3×2 picture with six different colours.
Gdiplus::ARGB Colour(int x, int y) { return Gdiplus::Color::MakeARGB(255, static_cast<BYTE>(40 * x), static_cast<BYTE>(100 * y), 7); }

TEST(Rotate, TurnsClockwiseInQuarterSteps) {
  test::TempFolder folder;
  std::wstring source = folder.Write(L"src.png", test::MakePicture(3, 2, L"image/png", Colour));
  struct Case {
    int count;
    SIZE size;
    POINT where_top_left_goes;
  } cases[] = {{1, {2, 3}, {1, 0}}, {2, {3, 2}, {2, 1}}, {3, {2, 3}, {0, 2}}};
  for (const Case& c : cases) {
    std::wstring target = folder / (L"Rotate" + std::to_wstring(c.count) + L".png");
    ASSERT_TRUE(RotatePicture(source, target, c.count, L"png")) << c.count;
    SIZE size = test::PictureSize(target);
    EXPECT_EQ(size.cx, c.size.cx) << c.count;
    EXPECT_EQ(size.cy, c.size.cy) << c.count;
    // The moved pixel must keep the colour of the source's top-left pixel.
    EXPECT_EQ(test::PicturePixel(target, c.where_top_left_goes.x, c.where_top_left_goes.y), Colour(0, 0)) << c.count;
  }
}

TEST(Rotate, UsesTheEncoderOfTheExtension) {
  test::TempFolder folder;
  std::wstring jpeg = folder.Write(L"a.JPG", test::MakePicture(40, 20, L"image/jpeg"));
  ASSERT_TRUE(RotatePicture(jpeg, folder / L"Rotate1.JPG", 1, L"JPG"));
  // The output starts with the JPEG start-of-image bytes, so the upper-case "JPG" extension still
  // picks the JPEG encoder.
  EXPECT_EQ(test::ReadFileBytes(folder / L"Rotate1.JPG").compare(0, 2, "\xFF\xD8"), 0);
  // A quarter turn of a 40 × 20 picture is 20 wide.
  EXPECT_EQ(test::PictureSize(folder / L"Rotate1.JPG").cx, 20);

  // No encoder for the extension, or an unreadable source: nothing is written.
  EXPECT_FALSE(RotatePicture(jpeg, folder / L"Rotate1.general_picture", 1, L"general_picture"));
  EXPECT_FALSE(FileExists(folder / L"Rotate1.general_picture"));
  std::wstring text = folder.Write(L"t.png", "not a picture");
  EXPECT_FALSE(RotatePicture(text, folder / L"Rotate2.png", 2, L"png"));
  EXPECT_FALSE(FileExists(folder / L"Rotate2.png"));
}

TEST(Browser, QuotedArgumentsReadBackUnchanged) {
  // The cases cover a trailing backslash, an embedded quote, an empty argument and a path with a
  // space, all of which the quoting must get through CommandLineToArgvW intact.
  const wchar_t* cases[] = {L"http://h/a?b=1&c=2", L"a b", L"tail\\", L"in\\\"side", L"", L"\\\\server\\x y\\"};
  for (const wchar_t* text : cases) {
    std::wstring line = L"prog.exe " + QuoteArgument(text);
    int count = 0;
    wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
    // Exactly one argument after the program name.
    ASSERT_EQ(count, 2) << text;
    EXPECT_STREQ(args[1], text);
    LocalFree(args);
  }
}

TEST(Browser, StartsTheDefaultBrowserWithTheAddressAsOneArgument) {
  test::FakeBrowserRegistration registration;
  // The registration makes the fake browser the default one, and the fake browser records its
  // arguments.
  EXPECT_EQ(DefaultBrowserProgram(), test::ProgramFolder() + L"fake_browser.exe");
  ASSERT_TRUE(OpenInDefaultBrowser(L"https://h/v.mp4?a=1&b=\"x y\" --evil"));
  ASSERT_TRUE(test::PumpUntil([] { return FileExists(test::FakeBrowserRegistration::ArgsFile()); }));
  // Gives the fake browser time to finish writing after the file appears.
  Sleep(200);
  // Quotes in the address become %22, so the whole address, spaces and "--evil" included, arrives
  // as one argument.
  EXPECT_EQ(test::ReadFileBytes(test::FakeBrowserRegistration::ArgsFile()), "https://h/v.mp4?a=1&b=%22x y%22 --evil\n");
}

TEST(Browser, OnlyWebAddressesAreHandedOver) {
  test::FakeBrowserRegistration registration;
  const wchar_t* cases[] = {L"file:///C:/windows/system32/calc.exe", L"httpx://h/", L"javascript:alert(1)",
                            L"C:\\a.mp4"};
  for (const wchar_t* address : cases) EXPECT_FALSE(OpenInDefaultBrowser(address)) << address;
  // Waits long enough for a started browser to have written its file; none must appear.
  Sleep(300);
  EXPECT_FALSE(FileExists(test::FakeBrowserRegistration::ArgsFile()));
}

}  // namespace
}  // namespace pictra
