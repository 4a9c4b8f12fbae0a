// Doubles of the platform services (platform/services.h) that record what
// they were asked and can be told to fail, for tests of the add-in and the
// graph view:
//
//   testkit::FaultableMessageBox box;
//   testkit::RecordingClipboard clipboard;
//   testkit::RecordingPrinter printer;
//   platform::ScopedServices services(&box, &clipboard, &printer, nullptr);
//
// The message box and the event-failure sink that only record are the host's
// own (kiv/offscreen/headless_services.h); FaultableMessageBox adds to that
// box what tests need besides. Each double records its calls in order (the
// clipboard and the printer also as text lines, for checking order across
// operations). FailNth(op, n) makes the n-th call of `op` from now (counted
// from 1) fail with the given status before it does anything; the call is
// still logged, with " failed" at the end.
#ifndef TALLYSCOPE_TESTKIT_RECORDING_SERVICES_H_
#define TALLYSCOPE_TESTKIT_RECORDING_SERVICES_H_

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/offscreen/headless_services.h"
#include "platform/clipboard.h"
#include "platform/message_box.h"
#include "platform/picture.h"
#include "platform/printer.h"

namespace testkit {

// Counts the calls of a double's operations and fails chosen ones.
template <int kOps>
class CallFaults {
 public:
  // The `n`-th call of `op` from now fails with `failure`.
  void FailNth(int op, int64_t n, com::Status failure) {
    faults_.push_back({op, counts_[op] + n, std::move(failure)});
  }
  // Counts a call of `op`; its failure when one was arranged.
  com::Status Count(int op) {
    const int64_t number = ++counts_[op];
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (it->op == op && it->call == number) {
        com::Status failure = std::move(it->failure);
        faults_.erase(it);
        return failure;
      }
    }
    return com::Status::Ok();
  }
  int64_t count(int op) const { return counts_[op]; }

 private:
  struct Fault {
    int op;
    int64_t call;
    com::Status failure;
  };
  std::array<int64_t, kOps> counts_{};
  std::vector<Fault> faults_;
};

// The host's doubles that only record, under the names the tests of the
// component use.
using RecordingMessageBox = kiv::offscreen::RecordingMessageBox;
using RecordingEventFailures = kiv::offscreen::RecordingEventFailures;

// The host's recording message box, answering with button() and failing
// the calls FailNth named; a failed call shows nothing.
class FaultableMessageBox final : public kiv::offscreen::RecordingMessageBox {
 public:
  com::Status Show(const com::Text& prompt, int32_t style, const com::Text& title,
                   int32_t* button) override;

  void set_button(int32_t button) { button_ = button; }
  void FailNth(int64_t n, com::Status failure = com::Status::Failed("message box failed")) {
    faults_.FailNth(0, n, std::move(failure));
  }

 private:
  int32_t button_ = platform::kButtonOk;
  CallFaults<1> faults_;
};

// The clipboard: holds the last picture put on it, in format 3 only.
class RecordingClipboard final : public platform::Clipboard {
 public:
  enum Op { kSetPicture, kGetPicture };

  com::Status SetPicture(const platform::Picture& picture) override;
  com::Status GetPicture(int32_t format, platform::Picture* picture) override;

  // The picture held (empty when none was put).
  const platform::Picture& picture() const { return picture_; }
  // What another program would have left there.
  void set_picture(platform::Picture picture) { picture_ = std::move(picture); }
  int64_t count(Op op) const { return faults_.count(op); }
  const std::vector<std::string>& log() const { return log_; }
  void FailNth(Op op, int64_t n, com::Status failure = com::Status::Failed("clipboard failed")) {
    faults_.FailNth(op, n, std::move(failure));
  }

 private:
  platform::Picture picture_;
  std::vector<std::string> log_;
  CallFaults<2> faults_;
};

// The printer: a drawing area of scale_width() twips; records every read of
// it, every picture drawn and every document ended.
class RecordingPrinter final : public platform::Printer {
 public:
  enum Op { kScaleWidth, kPaintPicture, kEndDoc };
  struct Painted {
    int32_t picture_width;  // the picture's own width and height (HIMETRIC)
    int32_t picture_height;
    float left;
    float top;
    float width;
    double height;
  };

  com::Status ScaleWidth(float* width) override;
  com::Status PaintPicture(const platform::Picture& picture, float left, float top, float width,
                           double height) override;
  com::Status EndDoc() override;

  void set_scale_width(float width) { scale_width_ = width; }
  float scale_width() const { return scale_width_; }
  int64_t count(Op op) const { return faults_.count(op); }
  const std::vector<Painted>& painted() const { return painted_; }
  // Documents ended, and the pictures drawn into each of them.
  const std::vector<std::vector<Painted>>& documents() const { return documents_; }
  // "ScaleWidth", "PaintPicture(<pw>x<ph> at <left>, <top> size <width> x <height>)",
  // "EndDoc", in order.
  const std::vector<std::string>& log() const { return log_; }
  void FailNth(Op op, int64_t n, com::Status failure = com::Status::Failed("printer failed")) {
    faults_.FailNth(op, n, std::move(failure));
  }

 private:
  float scale_width_ = 11520;  // 8 inches
  std::vector<Painted> painted_;
  std::vector<Painted> open_document_;
  std::vector<std::vector<Painted>> documents_;
  std::vector<std::string> log_;
  CallFaults<3> faults_;
};

}  // namespace testkit

#endif  // TALLYSCOPE_TESTKIT_RECORDING_SERVICES_H_
