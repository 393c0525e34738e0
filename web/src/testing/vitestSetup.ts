// Runs before every page unit test file: the testing library's waits for an element (findBy…,
// waitFor) grow with the machine's slowness, as Vitest's own time-outs do.
import { configure } from '@testing-library/react';
import { scaledMs } from '../../../scripts/test-scale.mjs';

configure({ asyncUtilTimeout: scaledMs(1_000) });
