import { defineProject } from 'vitest/config';

export default defineProject({
  test: {
    name: 'devserver',
    include: ['src/**/*.test.ts'],
  },
});
