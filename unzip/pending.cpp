// Fallbacks for operations whose concerns have not landed yet; each
// refuses rather than pretends to succeed. Removed as the concerns arrive.
#include "engine.h"
#include "listing.h"

#define QMR_PENDING

namespace qmr {

#ifdef QMR_PENDING_ARCHIVE
QMR_PENDING int32_t OpenArchiveFile() { return UZ_ERR_OPEN; }
QMR_PENDING void CloseArchiveFile() {}
QMR_PENDING int32_t FreeDirectory() { return 1; }
QMR_PENDING bool EndDiskUndetermined() { return false; }
#endif
#ifdef QMR_PENDING_INFLATE
QMR_PENDING void ReleaseInflateTables() {}
#endif

#ifdef QMR_PENDING_LISTING
namespace {
int32_t NotAvailable() {
    EngineState *st = CurrentState();
    ReportErrorText(UZ_ERR_SYNTAX, 121, st->cmd.work.quietFlag);
    return UZ_ERR_SYNTAX;
}
}  // namespace

QMR_PENDING int32_t CountItems(UNZIPCMDSTRUCT *) { return NotAvailable(); }
QMR_PENDING int32_t DescribeNextItem(UNZIPCMDSTRUCT *) { return NotAvailable(); }
QMR_PENDING int32_t CountSelectedItems(UNZIPCMDSTRUCT *) { return NotAvailable(); }
QMR_PENDING int32_t SelectNextItem(UNZIPCMDSTRUCT *) { return NotAvailable(); }
QMR_PENDING int32_t CommentLength(UNZIPCMDSTRUCT *) { return NotAvailable(); }
QMR_PENDING int32_t ReadComment(UNZIPCMDSTRUCT *) { return NotAvailable(); }
QMR_PENDING int32_t DescribeItemAt(UNZIPCMDSTRUCT *) { return NotAvailable(); }
#endif

}  // namespace qmr
