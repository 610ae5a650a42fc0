// Decoding pictures ahead on threads of their own.
#include <gtest/gtest.h>

#include <windows.h>

#include "picture_loader.h"
#include "test_support.h"

namespace pictra {
namespace {

class PictureLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
  test::TempFolder folder_;
  const SIZE view_ = {800, 600};
};

TEST_F(PictureLoaderTest, EachPathGetsItsOwnPicture) {
  const std::wstring a = folder_.Write(L"a.jpg", test::MakePicture(1600, 1200, L"image/jpeg"));
  const std::wstring b = folder_.Write(L"b.png", test::MakePicture(30, 20, L"image/png"));
  PictureLoader loader;
  loader.Start(a);
  loader.Start(b);
  loader.Start(a);  // already under way
  EXPECT_EQ(loader.pending(), 2u);

  auto second = loader.Take(b, view_);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width(), 30);
  auto first = loader.Take(a, view_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width(), 1600);
  EXPECT_EQ(first->height(), 1200);
  EXPECT_EQ(loader.pending(), 0u);

  // Nothing started: Take decodes by itself.
  auto again = loader.Take(b, view_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->height(), 20);
}

TEST_F(PictureLoaderTest, UnreadableFilesGiveNoPicture) {
  PictureLoader loader;
  const std::wstring text = folder_.Write(L"text.jpg", "just some text");
  const std::wstring missing = folder_ / L"missing.png";
  const std::wstring broken = folder_.Write(L"broken.png", test::BrokenPng(3000, 2000));
  loader.Start(text);
  EXPECT_FALSE(loader.Take(text, view_));
  EXPECT_FALSE(loader.Take(missing, view_));
  EXPECT_FALSE(loader.Take(broken, view_));
  EXPECT_EQ(loader.pending(), 0u);
}

TEST_F(PictureLoaderTest, DecodesNobodyTakesAreDropped) {
  const std::wstring a = folder_.Write(L"a.jpg", test::MakePicture(1200, 900, L"image/jpeg"));
  const std::wstring b = folder_.Write(L"b.jpg", test::MakePicture(40, 30, L"image/jpeg"));
  {
    PictureLoader loader;
    loader.Start(a);
    // The user moved on: b is shown, a finishes unseen and goes at the next
    // request once it is over.
    ASSERT_TRUE(loader.Take(b, view_));
    ASSERT_TRUE(test::PumpUntil([&] {
      loader.Start(b);
      return loader.pending() == 1u;
    }));
    EXPECT_EQ(loader.Take(b, view_)->width(), 40);
    loader.Start(a);
  }  // leaving waits for the decode still running
}

}  // namespace
}  // namespace pictra
