// libtschart.so: the chart control served from its own library, so that a
// host without a chart of its own can register and create it by class name.
#include <memory>

#include "chart/members.h"
#include "com/server.h"
#include "com/text.h"
#include "platform/chart/chart_control.h"

namespace {

com::ServerModule& Module();

// Every chart, sub-object and widget of this library holds the module
// locked, so the library is not unloaded under a widget that still shows.
com::Status CreateChart(com::Ref<com::IUnknown>* instance) {
  return platform::chart::CreateChartControl(std::make_shared<const com::ModuleLock>(Module()),
                                             instance);
}

com::ServerModule& Module() {
  static com::ServerModule module(
      {{com::Text(::chart::kClassName).ToUtf8(), platform::chart::kChartClsid, &CreateChart}}, {},
      {}, reinterpret_cast<const void*>(&Module));
  return module;
}

}  // namespace

COM_DEFINE_SERVER_EXPORTS(Module())
