// A component library serving the test counter, for activation and
// registration tests.
#include "com/server.h"
#include "com/tests/test_counter.h"

namespace {

com::ServerModule& Module();

// A counter that keeps its library loaded while it lives.
class ServedCounter final : public com_test::Counter {
 private:
  com::ModuleLock lock_{Module()};
};

com::Status CreateCounter(com::Ref<com::IUnknown>* instance) {
  *instance = com::Make<ServedCounter, com_test::ICounter>();
  return com::Status::Ok();
}

com::ServerModule& Module() {
  static com::ServerModule module(
      {{"Tscom.TestCounter", com_test::kCounterClsid, &CreateCounter}},
      {{"TscomTest", com::Guid::Parse("{2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901}"), "7.1.2"}},
      {{"Kiv", "Tscom.TestCounter"}}, reinterpret_cast<const void*>(&Module));
  return module;
}

}  // namespace

COM_DEFINE_SERVER_EXPORTS(Module())
