// The theory core in one include: tables, note names, chords, voicings and recognition.
#pragma once

#include "core/theory/chords.hpp"
#include "core/theory/notes.hpp"
#include "core/theory/recognition.hpp"
#include "core/theory/tables.hpp"
#include "core/theory/voicing.hpp"
