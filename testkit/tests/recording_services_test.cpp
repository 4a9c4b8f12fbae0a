/*
 * Checks that the recording printer, clipboard, message box and fake graph view log what they are
 * asked, hand back what was set, and fail just the chosen call. The printer and clipboard are
 * called directly, the message box through the platform service it is installed as, and the graph
 * view both by member name and directly.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QPicture>

#include "platform/services.h"
#include "testkit/fake_graph_view.h"
#include "testkit/recording_services.h"

namespace {

using com::Status;
using com::Text;
using testkit::RecordingClipboard;
using testkit::RecordingPrinter;
namespace code = com::code;

platform::Picture PictureOf(double width, double height) {
  QPicture recording;
  QPainter painter(&recording);
  painter.fillRect(QRectF(0, 0, width, height), Qt::black);
  // The drawing has to be finished before the QPicture is handed on, as the painter is still
  // writing to it until then.
  painter.end();
  return platform::Picture(recording, QSizeF(width, height), 96);
}

TEST(RecordingServicesTest, PrinterRecordsInOrderAndFailsTheNthCall) {
  RecordingPrinter printer;
  printer.set_scale_width(14400);
  printer.FailNth(RecordingPrinter::kScaleWidth, 2);
  float width = 0;
  ASSERT_TRUE(printer.ScaleWidth(&width).ok());
  EXPECT_EQ(width, 14400);
  EXPECT_TRUE(printer.ScaleWidth(&width).Is(code::kFailed));
  const platform::Picture picture = PictureOf(200, 100);
  ASSERT_TRUE(printer.PaintPicture(picture, 0, 0, 14400, 7200.5).ok());
  ASSERT_TRUE(printer.EndDoc().ok());
  // The picture's size is logged in HIMETRIC, 2540 to the inch: 200 pixels at 96 dpi give 200 / 96
  // * 2540 = 5291.7, rounded to 5292, and 100 give 2646.
  EXPECT_EQ(printer.log(), (std::vector<std::string>{
                               "ScaleWidth", "ScaleWidth failed",
                               "PaintPicture(5292x2646 at 0, 0 size 14400 x 7200.5)", "EndDoc"}));
  ASSERT_EQ(printer.documents().size(), 1u);
  ASSERT_EQ(printer.documents()[0].size(), 1u);
  EXPECT_EQ(printer.documents()[0][0].height, 7200.5);
  // The failed read counts as well.
  EXPECT_EQ(printer.count(RecordingPrinter::kScaleWidth), 2);
}

TEST(RecordingServicesTest, ClipboardHoldsTheLastPictureInFormatThreeOnly) {
  RecordingClipboard clipboard;
  platform::Picture got;
  // Reading before anything was put is no error; it gives an empty picture.
  ASSERT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &got).ok());
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(clipboard.SetPicture(PictureOf(200, 100)).ok());
  ASSERT_TRUE(clipboard.SetPicture(PictureOf(100, 100)).ok());
  ASSERT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &got).ok());
  // Only the second picture is square, so equal sides show that it replaced the 200 by 100 one.
  EXPECT_EQ(got.Width(), got.Height());
  EXPECT_TRUE(clipboard.GetPicture(2, &got).Is(code::kInvalidArgument));
  // Counted from now: two good reads and one refused format came before, so this arranges for read
  // 4 to fail.
  clipboard.FailNth(RecordingClipboard::kGetPicture, 1, Status::IoError());
  EXPECT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &got).Is(code::kIoError));
  EXPECT_EQ(clipboard.count(RecordingClipboard::kGetPicture), 4);
}

TEST(RecordingServicesTest, MessageBoxRecordsWhatWasShown) {
  testkit::FaultableMessageBox box;
  platform::ScopedServices services(&box, nullptr, nullptr, nullptr);
  box.set_button(2);
  int32_t button = 0;
  ASSERT_TRUE(platform::message_box().Show(u"Invalid Menu", 16, u"Tallyscope", &button).ok());
  EXPECT_EQ(button, 2);
  ASSERT_EQ(box.shown().size(), 1u);
  EXPECT_EQ(box.shown()[0].style, 16);
  box.FailNth(1);
  EXPECT_FALSE(platform::message_box().Show(u"x", 0, u"", &button).ok());
  // The arranged failure comes before the box records anything, so the list still holds only the
  // first message.
  EXPECT_EQ(box.shown().size(), 1u);
}

TEST(FakeGraphViewTest, LateBoundPlotizeRecordsLikeTheDirectCall) {
  com::Ref<testkit::FakeGraphView> view = com::Make<testkit::FakeGraphView>([] {
    return std::pair<int16_t, int16_t>{1, 1};
  });
  com::SafeArray table({{0, 30}, {0, 30}});
  com::Variant* cell;
  // At gives a pointer into the table, and the 7 is written through it before the table is wrapped
  // in table_arg, so both ways of calling see it.
  ASSERT_TRUE(table.At(2, 2, &cell).ok());
  *cell = int16_t{7};
  com::Variant table_arg(table), source_arg(Text(u"Tests"));
  com::Variant args[] = {com::Variant::ByRef(table_arg), com::Variant::ByRef(source_arg)};
  ASSERT_TRUE(com::InvokeByName(view.get(), u"Plotize", com::InvokeKind::kMethod, args).ok());
  Text source(u"Maintenance");
  // The call by name came earlier and is not counted: the next direct call succeeds and the one
  // after it fails.
  view->FailNthPlotize(2);
  ASSERT_TRUE(view->Plotize(table, source).ok());
  EXPECT_TRUE(view->Plotize(table, source).Is(code::kFailed));
  ASSERT_EQ(view->drawings.size(), 2u);
  EXPECT_EQ(view->drawings[0].source, Text(u"Tests"));
  // With the pair {1, 1} given above, Counts() holds a single cell, the one at (2, 2).
  EXPECT_EQ(view->drawings[0].Counts(), (std::vector<std::vector<std::string>>{{"7"}}));
  EXPECT_EQ(view->drawings[1].Counts(), view->drawings[0].Counts());
  EXPECT_EQ(view->GraphSource, Text(u"Maintenance"));
  EXPECT_TRUE(view->cmdUpdate_click().Is(code::kNoObject));
}

}  // namespace
