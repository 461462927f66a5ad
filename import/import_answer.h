// The result of an import as bytes: how an import that runs in a child process hands the
// typed model (or its error) back. The decoder trusts nothing it reads, since a child that went
// wrong may answer anything: every count is checked against the bytes that remain before
// anything is allocated, enumerations against their values, and frames may nest at most
// kMaxImportFrameDepth deep.
#pragma once

#include "common/bytes.h"
#include "common/status.h"
#include "import/model_import.h"

namespace scenara {

inline constexpr int kMaxImportFrameDepth = 256;

// Encodes the model or the error. A model whose frames nest deeper than kMaxImportFrameDepth is
// encoded as that error.
Bytes EncodeImportAnswer(const Result<ImportedModel>& result, const std::string& file);
// The model or the error that was encoded; an answer that cannot be read gives an error
// naming `file`.
Result<ImportedModel> DecodeImportAnswer(ByteSpan answer, const std::string& file);

}  // namespace scenara
