#!/usr/bin/env python3
"""Writes the committed seed corpora under fuzz/corpus/. Run again after changing
a seed; the files are small and kept in the repository."""
import os
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
REPO = HERE.parent


def crc8(data):
    crc = 0xFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
    return crc


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def block(payload, good=True):
    c = crc8(payload)
    return payload + bytes([c if good else c ^ 0xFF])


def card_report(digit, number=b"\x0D\x0C\x0B\x0A", short=b"\x2C\x01", status=0x55):
    body = b"\x11\x12\x13" + short + bytes([status]) + bytes(range(0x20, 0x2A))
    return b"POS" + digit + body + number


# --- report parser: set-up byte, then the stream (FE xx = failed read) ---------
rp = "fuzz_report_parser"
write(rp, "invers_fixed_reports",
      b"\x00" + b"OPE1OPE2NOT1NOD2OPD1ERS2PUL1PDE2ALL1ADS2PXD2ERR1NOSVOKSVOPEGCLOGDTER"
      b"MOD0MOD4MODDAKOSAKO1AKZ2V123NIKETOKOK1OKOK2")
write(rp, "not_invers_one_mark_card",
      b"\x03" + b"D1" + b"D2" + block(b"\x01\x2A" + b"MARK1") + b"O2" + card_report(b"1"))
write(rp, "three_frames_crc_errors_grant_clears",
      b"\x06" + b"D1" + b"D2" + block(b"\x0B\x07" + b"ABCDE", good=False)
      + b"D3" + block(bytes(range(15))) + b"D4" + block(bytes(range(15, 30)))
      + block(bytes(range(30, 45)), good=False) + block(bytes(range(45, 60)), good=False)
      + b"O4" + card_report(b"2") + card_report(b"3"))
write(rp, "stray_failed_reads_throwing_handlers",
      b"\x10" + b"xOPE1" + b"\xFE\x00" + b"OPE1" + b"\xFE\xFE" + b"D1O1" + card_report(b"1")
      + b"NIKET" + b"V\xFE\xFE\x00\x01")
for count in (9, 11, 20):
    # Block C's check counts only from 11 marks on; 20 marks are limited to 13.
    write(rp, "four_frames_block_c_bad_%d_marks" % count,
          b"\x01" + b"D1" + b"D2" + block(bytes([count, 0x2A]) + b"MARK1")
          + b"D3" + block(bytes(range(0x40, 0x4F))) + b"D4" + block(bytes(range(0x50, 0x5F)))
          + block(bytes(range(0x60, 0x6F))) + block(bytes(range(0x70, 0x7F)), good=False)
          + b"O4" + card_report(b"1"))
write(rp, "no_handlers", b"\x09" + b"V9.9OPE2D1O1" + card_report(b"2") + b"MOD1NIKET")
write(rp, "overflow_then_report", b"\x01" + b"z" * 91 + b"ERS1")

# --- hex codec ------------------------------------------------------------------
hx = "fuzz_hex_to_bytes"
write(hx, "mixed_case_even", b"0a1B2c3D")
write(hx, "odd_length", b"abc")
write(hx, "not_hex", b"12G4")
write(hx, "empty", b"")

# --- key file (demo settings) ---------------------------------------------------
kf = "fuzz_key_file"
demo_key = (REPO / "demo" / "demo.key").read_bytes()
write(kf, "demo_key", demo_key)
write(kf, "fifteen_bytes", demo_key[:15])
write(kf, "seventeen_bytes", demo_key + b"\x00")
write(kf, "bad_crc", demo_key[:8] + bytes([demo_key[8] ^ 1]) + demo_key[9:])
enc = bytes(range(0x30, 0x36))
c = crc16(enc)
write(kf, "other_synchro", bytes(range(8)) + enc + bytes([c & 0xFF, c >> 8]))

# --- key settings -----------------------------------------------------------------
ks = "fuzz_key_settings"
demo_ini = (REPO / "demo" / "turnstile-console.ini").read_bytes()
write(ks, "demo_settings", demo_ini)
sbox = b"C462A5B9E8D703F168239A5C1E47BD0FB3582FADE174C960C821D4F670A53E9B7F5A816D093EB42C5DF692CAB78143E08E25691CF4B0DA3717ED05834FA69CB2"
key = b"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"
write(ks, "crlf_bom", b"\xEF\xBB\xBF[keys]\r\ngamma_sbox=" + sbox + b"\r\nkey_file_key=" + key + b"\r\n")
write(ks, "row_not_permutation", b"[keys]\ngamma_sbox = " + b"0" * 128 + b"\nkey_file_key = " + key + b"\n")
write(ks, "repeated_key", b"[keys]\nkey_file_key = " + key + b"\nkey_file_key = " + key + b"\n")
write(ks, "short_key_no_section", b"[other]\nkey_file_key = ABCDEF\n")
write(ks, "key_not_hex", b"[keys]\ngamma_sbox = " + sbox + b"\nkey_file_key = " + key[:63] + b"X\n")

# --- firmware image ---------------------------------------------------------------
fw = "fuzz_firmware_image"
line0 = bytes(range(256)) + bytes(12)
line1 = bytes((i * 7) & 0xFF for i in range(268))
hex0 = line0.hex().upper().encode()
hex1 = line1.hex().encode()
write(fw, "two_lines_lf", hex0 + b"\n" + hex1 + b"\n")
write(fw, "crlf_ctrl_z", hex0 + b"\r\n" + hex1 + b"\r\n\x1A")
write(fw, "no_last_line_end", hex1)
write(fw, "short_line", hex0[:-1] + b"\n")
write(fw, "bad_pair", hex0[:100] + b"G0" + hex0[102:] + b"\n")
write(fw, "blank_last_line", hex0 + b"\n\n")
write(fw, "only_ctrl_z", b"\x1A")
write(fw, "ctrl_z_padding", hex0 + b"\r\n" + b"\x1A" * 90)
# After the end mark only padding may follow: a byte of anything else
# refuses the file, a stray mark in front of more lines above all.
write(fw, "ctrl_z_padding_then_byte", hex0 + b"\n" + b"\x1A" * 5 + b"0")
write(fw, "ctrl_z_mixed_padding", hex0 + b"\r\n\x1A\r\n\x00 \t\x1A\n\n")
write(fw, "stray_ctrl_z_before_line_2", hex0 + b"\n\x1A" + hex1 + b"\n" + hex0 + b"\n")
write(fw, "ctrl_z_then_line_after_padding", hex0 + b"\r\n\x1A\r\n\r\n" + hex1 + b"\r\n")
write(fw, "ctrl_z_then_words", hex0 + b"\n\x1Aend of transfer\n")

# --- loader dialogue: count byte, image seed, stream (FE 00/01 = ticks) ----------
ld = "fuzz_loader_dialogue"
write(ld, "two_blocks_whole_run", b"\x01\x07" + b"SPMOKOWOKOW")
write(ld, "ticks_and_repeated_start", b"\x02\x01" + b"\xFE\x00" + b"SP\xFE\x01SPMAPLOK" + b"OW\xFE\x05NCOKNDNWOW")
write(ld, "eight_blocks_progress", b"\x07\x02" + b"SPM" + b"OKOW" * 8 + b"OWOKSPM")
write(ld, "noise_before_answers", b"\x00\x03" + b"xSPMSPMzOKOKOW")
write(ld, "ok_before_head_and_apl_spm", b"\x01\x04" + b"OKAPLSPMOKOW")
# --- trace reader: set-up byte (bit 0: small bounds), then the trace ------------
tr = "fuzz_trace_reader"
trace_start = b"0.000\t\t--\ttrace started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process 2)\n"
one_port = (trace_start +
            b"1.000\tCOM1\t--\topened 9600 baud, 8N1, no flow control, DTR and RTS off\n"
            b"5.000\tCOM1\t>>\t54 55 52\tTUR\n"
            b"6.500\tCOM1\t<<\t4E 49 4B 45 54\tNIKET\n"
            b"9.000\tCOM1\t>>\t41 11 40\tA.@\n"
            b"9.100\tCOM1\t>>\t4B 4D\tKM\n"
            b"9.200\tCOM1\t>>\t** ** ** ** ** ** ** ** ** ** ** **\t************\tkey masked\n"
            b"20.000\tCOM1\t--\tline lost\n")
two_ports = (b"1.000\t/dev/pts/4\t>>\t41 56 52\tAVR\r\n" + trace_start +
             b"1.000\t/dev/pts/4\t>>\t54 55 52\tTUR\n"
             b"1.500\t/dev/pts/5\t>>\t41 52 4D\tARM\n"
             b"3.000\t/dev/pts/4\t<<\t4E 49 4B 45 54\tNIKET\n"
             b"4.000\t/dev/pts/5\t<<\t4D 4F 44 31\tMOD1")
write(tr, "one_port_key_write", b"\x00" + one_port)
write(tr, "one_port_small_bounds", b"\x01" + one_port)
write(tr, "two_ports_cut_head_crlf", b"\x00" + two_ports)
write(tr, "two_runs_small_bounds", b"\x01" + trace_start + two_ports)
write(tr, "time_past_bound", b"\x00" + b"18446744074711.000\tCOM1\t<<\t42\tB\n")
write(tr, "long_line_small_bounds", b"\x01" + b"1.0\tCOM1\t>>\t" + b"41 " * 40 + b"41\t" + b"A" * 41 + b"\n")
print("seeds written under", CORPUS)
