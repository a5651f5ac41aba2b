// Debian's interpreter, which has Debian's python3-docx, python3-odf and GObject bindings, whatever
// else is first on PATH.
import { existsSync } from 'node:fs';

export const PYTHON = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
