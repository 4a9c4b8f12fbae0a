// The walk over the host's repository that counts records into the graph
// table.
//
// WalkGroup counts a group's own items, then walks each of its sub-groups in
// the host's order, each subtree finished before the next sub-group is taken:
// a depth-first walk in pre-order. For every item, report kind "Tests" counts
// its test records and "Maintenance" its maintenance records (exact,
// case-sensitive texts); any other kind still enumerates every group and
// item but counts nothing.
//
// A record of row code k and column code s adds the 16-bit integer 1 to cell
// (k + 1, s + 1) by variant addition: an empty cell counts as 0 and a count
// that passes 32767 widens instead of overflowing. Host calls, per record:
// a test record's Status, then its Kind twice (the first read addresses the
// cell whose value is taken, the second the cell that receives the sum); a
// maintenance record's Status, then its Category. Each cell address is worked
// out as: first index sum (overflow check), first index range check, second
// index sum (overflow check), second index range check.
//
// Nothing is caught: the first failure (a host call or enumerator step that
// fails, an element of the wrong type, a kind below -1 or above 29, the
// largest 32-bit kind, a label text in the cell to add to) ends the whole
// walk, and every count added before it stays. Every host object obtained is
// released by the time the procedure that obtained it returns.
//
// The walk does not recurse: it keeps the path from the starting group on a
// list of its own, so a tree of any depth walks in constant stack, and a
// group met again among its own ancestors (the same object, by identity)
// ends the walk with code::kCycle instead of walking without end. A group
// listed twice elsewhere in the tree is simply walked twice.
#ifndef TALLYSCOPE_GRAPHDATA_WALK_H_
#define TALLYSCOPE_GRAPHDATA_WALK_H_

#include "com/ref.h"
#include "com/safe_array.h"
#include "com/status.h"
#include "com/text.h"
#include "host/repository.h"

namespace graphdata {

com::Status WalkGroup(const com::Ref<host::IRepoGroup>& Group, com::SafeArray& GraphArr,
                      const com::Text& Source);
// One group's items, by report kind; its sub-groups are not asked for.
com::Status CountGroupItems(const com::Ref<host::IRepoGroup>& Group, com::SafeArray& GraphArr,
                            const com::Text& Source);
com::Status CountTests(const com::Ref<host::IRepoItem>& Item, com::SafeArray& GraphArr);
com::Status CountMaintenance(const com::Ref<host::IRepoItem>& Item, com::SafeArray& GraphArr);

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_WALK_H_
