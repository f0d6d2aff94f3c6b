#!/usr/bin/env python3
"""Starts the program of a desktop entry as a file manager does when the entry is opened where it
lies, by freedesktop's rules for desktop entries: the Exec value is unescaped as a string
(\\s \\n \\t \\r \\\\), split into arguments (an argument may be quoted in whole with double quotes,
inside which \\" \\` \\$ \\\\ stand for the character), and its field codes expanded (%k: the
entry's own path, %c: its Name, %i: --icon and its Icon, %%: %, the file and URL codes: nothing).
The program is started in the background; its process id is printed.

Usage: launch-desktop-entry.py ENTRY.desktop
"""
import configparser
import os
import subprocess
import sys


def unescape_string(value):
    out, i = [], 0
    while i < len(value):
        if value[i] == '\\' and i + 1 < len(value):
            out.append({'s': ' ', 'n': '\n', 't': '\t', 'r': '\r', '\\': '\\'}.get(
                value[i + 1], '\\' + value[i + 1]))
            i += 2
        else:
            out.append(value[i])
            i += 1
    return ''.join(out)


def split_exec(command):
    """The arguments, each with a flag telling whether it was quoted."""
    args, i = [], 0
    while i < len(command):
        if command[i] == ' ':
            i += 1
            continue
        if command[i] == '"':
            i, text = i + 1, []
            while i < len(command) and command[i] != '"':
                if command[i] == '\\' and i + 1 < len(command) and command[i + 1] in '"`$\\':
                    i += 1
                text.append(command[i])
                i += 1
            if i >= len(command):
                sys.exit('launch-desktop-entry: unterminated quote in Exec')
            args.append((''.join(text), True))
            i += 1
        else:
            start = i
            while i < len(command) and command[i] != ' ':
                i += 1
            args.append((command[start:i], False))
    return args


def expand(args, entry, path):
    result = []
    for text, quoted in args:
        if quoted:  # field codes are not allowed inside quotes
            result.append(text)
        elif text == '%k':
            result.append(path)
        elif text == '%c':
            result.append(entry.get('Name', ''))
        elif text == '%i':
            if entry.get('Icon'):
                result += ['--icon', entry['Icon']]
        elif text in ('%f', '%F', '%u', '%U'):
            continue
        else:
            result.append(text.replace('%%', '%'))
    return result


def main():
    path = os.path.abspath(sys.argv[1])
    parser = configparser.RawConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(path, encoding='utf-8')
    entry = parser['Desktop Entry']
    argv = expand(split_exec(unescape_string(entry['Exec'])), entry, path)
    # Detached from our output, so that a caller reading the id is not held until it ends.
    process = subprocess.Popen(argv, start_new_session=True, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL)
    print(process.pid)


if __name__ == '__main__':
    main()
