// The per-thread engine state: one zero-filled block, one group per concern.
#pragma once
#include "state_archive.h"
#include "state_command.h"
#include "state_extract.h"
#include "state_inflate.h"
#include "state_listing.h"
#include "state_messages.h"
#include "state_pipeline.h"
#include "state_ui.h"

namespace qmr {

struct EngineState {
    CommandState cmd;
    MessageState msg;
    UiState ui;
    ArchiveState arc;
    ListingState list;
    ExtractState ext;
    PipelineState pipe;
    InflateState inflate;
};

// The calling thread's state, or null when it has none.
EngineState *CurrentState();

}  // namespace qmr
