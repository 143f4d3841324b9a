"""Shared pieces of the test suite: readers and writers of the file formats,
reference tables, evaluators built from outside references, tolerance units and
the runner of the native check programs. Test modules import from here, never
from one another."""
