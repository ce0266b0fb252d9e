// Function codes 8 to 11: extraction, testing and delivery to memory.
#include "engine.h"

namespace qmr {

// Extraction has not landed yet: refuse clearly rather than pretend to
// succeed.
int32_t RunExtractionCommand(UNZIPCMDSTRUCT *callerRecord) {
    EngineState *st = CurrentState();
    ReportErrorText(UZ_ERR_SYNTAX, 121, st->cmd.work.quietFlag);
    EndCommand();
    return UZ_ERR_SYNTAX;
}

}  // namespace qmr
