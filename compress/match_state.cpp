#include "compress/match_state.h"

MatchFinderState matchFinder;
