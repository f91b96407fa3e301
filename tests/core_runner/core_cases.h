// The runner's groups of cases, one file each.
#pragma once

void AddCheckCodeCases();   // CRC-8, CRC-16
void AddKeyCases();         // the gamma, key files in memory and on disk
void AddReportParserCases(); // the fixed reports, whole and byte by byte
void AddImageCases();       // image files: line ends, Ctrl-Z, a Cyrillic path with a blank
void AddFuzzCorpusCases();  // every saved fuzz input through its target's checks
void AddNetCases();          // network port names, TLS pins, COM-PORT-OPTION, server texts
void AddTelnetCases();       // the Telnet framing of an RFC 2217 line
