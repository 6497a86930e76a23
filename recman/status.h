// The record manager's status numbers: what the manager writes into the caller's status word.
// One table; docs/RECMAN.md lists the same numbers with their meaning.
#pragma once

#include <cstdint>

namespace qx::recman {

using Status = std::uint16_t;

namespace status {
inline constexpr Status kOk = 0;
inline constexpr Status kInvalidOperation = 1;
inline constexpr Status kIoError = 2;
inline constexpr Status kNotOpen = 3;  // also a position block that is not one of ours
inline constexpr Status kKeyNotFound = 4;
inline constexpr Status kDuplicateKey = 5;
inline constexpr Status kInvalidKeyNumber = 6;
inline constexpr Status kDifferentKeyNumber = 7;
inline constexpr Status kInvalidPositioning = 8;
inline constexpr Status kEndOfFile = 9;
inline constexpr Status kModifiableKey = 10;  // a key without the modifiable flag changed
inline constexpr Status kInvalidFileName = 11;
inline constexpr Status kFileNotFound = 12;
inline constexpr Status kDiskFull = 18;
inline constexpr Status kNotLoaded = 20;  // given by the call routines, never by the manager
inline constexpr Status kKeyBufferTooShort = 21;
inline constexpr Status kDataBufferTooShort = 22;
inline constexpr Status kPositionBlockTooShort = 23;  // given by the call routines
inline constexpr Status kPageSize = 24;
inline constexpr Status kCreateIo = 25;
inline constexpr Status kNumberOfKeys = 26;
inline constexpr Status kKeyPosition = 27;
inline constexpr Status kRecordLength = 28;
inline constexpr Status kKeyLength = 29;
inline constexpr Status kNotRecordFile = 30;
inline constexpr Status kTransactionActive = 37;
inline constexpr Status kTransactionNotActive = 39;  // end or abort without a begin
inline constexpr Status kInvalidRecordAddress = 43;
inline constexpr Status kInconsistentKeyFlags = 45;
inline constexpr Status kAccessDenied = 46;
inline constexpr Status kTooManyOpenFiles = 47;
inline constexpr Status kInvalidCollating = 48;
inline constexpr Status kKeyType = 49;
inline constexpr Status kInvalidInterface = 53;  // the parameter block itself is unusable
inline constexpr Status kFileExists = 59;
inline constexpr Status kLockError = 81;
inline constexpr Status kRecordInUse = 84;
inline constexpr Status kFileInUse = 85;
inline constexpr Status kIncompatibleMode = 88;
inline constexpr Status kIncompatibleLock = 93;

// Never reaches a caller through int 7Bh: the storage was busy past its wait. The multi-user
// path answers "busy, send again"; the single-user path turns it into kFileInUse.
inline constexpr Status kBusy = 0xFFFF;
}  // namespace status

}  // namespace qx::recman
