// MinimalHost: the least a host can do for a report, for comparison.
//
// It serves the same groups, items and test records as the host program's
// session, from the same model, through the same interfaces, handing out
// records the same way (one record object, pointed at the next record when
// the walker has let go of it), but keeps no tally of calls, checks no
// session and never fails. The walk over it is what the add-in's own host
// calls cost in this object model; the walk over the host program's session
// beyond it is what that host adds.
#ifndef TALLYSCOPE_BENCH_MINIMAL_HOST_H_
#define TALLYSCOPE_BENCH_MINIMAL_HOST_H_

#include <cstdint>
#include <memory>

#include "com/ref.h"
#include "host/repository.h"
#include "kiv/model/model.h"

namespace bench {

// The repository's current group is `group`; every record of the subtree
// below it must be loaded in `model` already.
com::Ref<host::IRepository> MakeMinimalHost(std::shared_ptr<const kiv::model::Model> model,
                                            int32_t group);

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_MINIMAL_HOST_H_
