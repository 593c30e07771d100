/*
 * Gives each thread its own match finder state, initially all zero.
 */
#include "compress/match_state.h"

thread_local MatchFinderState matchFinder;
