// The two report kinds: the entries of the add-in's "-Graphs" menu, and the
// `Source` text that every stage of a report compares with them, exactly and
// case-sensitively. Any other text is a report of neither kind: it labels and
// counts nothing.
#ifndef TALLYSCOPE_GRAPHDATA_REPORT_KINDS_H_
#define TALLYSCOPE_GRAPHDATA_REPORT_KINDS_H_

namespace graphdata {

inline constexpr char16_t kTestsReport[] = u"Tests";
inline constexpr char16_t kMaintenanceReport[] = u"Maintenance";

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_REPORT_KINDS_H_
