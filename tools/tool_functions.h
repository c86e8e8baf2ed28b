#pragma once
// Temporary: RegisterCopyParameters (declared beside its body), which the core tests of
// this layer still call. The program registers its tools from the rows of
// tools/ui/tool_function_table.cpp; once the tests register their bodies themselves,
// this file and that declaration go.
