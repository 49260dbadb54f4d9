/*
 * Counts the bytes reading a movie builds against one limit. Inside a CharacterScope it also
 * counts the bytes since the scope began against a character's limit. A scope that is not kept
 * rolls the count back to where it began.
 */
#include "SwfBudget.h"

#include <algorithm>

namespace swf {

// A 100,000-byte body allows 16,777,216 + 51,200,000 bytes. The inner min keeps the product from
// overflowing before the cap applies.
ParseBudget::ParseBudget(size_t bodyBytes)
    : FLimit(std::min(kMaxParsedBytes, kParsedBytesBase + std::min(bodyBytes, kMaxParsedBytes) * kParsedBytesPerByte))
{
}

void ParseBudget::Charge(size_t bytes)
{
    size_t character = FUsed > FCharacterStart ? FUsed - FCharacterStart : 0;
    // Both tests are written as subtractions, so no sum can wrap.
    if (FInCharacter && (bytes > kMaxCharacterBytes || character > kMaxCharacterBytes - bytes)) {
        FOverCharacter = true;
        throw ESwfError("SWF character needs more memory than a character may use");
    }
    if (bytes > FLimit - FUsed) {
        FExhausted = true;
        throw ESwfError("SWF movie needs more memory than its size allows");
    }
    FUsed += bytes;
}

void ParseBudget::Release(size_t bytes)
{
    FUsed -= std::min(bytes, FUsed);
}

ParseBudget::CharacterScope::CharacterScope(ParseBudget& budget)
    : FBudget(budget)
    , FStart(budget.FUsed)
{
    FBudget.FInCharacter = true;
    FBudget.FCharacterStart = FStart;
    FBudget.FOverCharacter = false;
}

ParseBudget::CharacterScope::~CharacterScope()
{
    // A dropped character gives back everything it charged.
    if (!FKept)
        FBudget.FUsed = std::min(FBudget.FUsed, FStart);
    FBudget.FInCharacter = false;
    FBudget.FOverCharacter = false;
}

} // namespace swf
