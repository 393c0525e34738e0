import type { TestProject } from 'vitest/node';
import { startStack } from './support/stack';

declare module 'vitest' {
  export interface ProvidedContext {
    apiUrl: string;
    pageUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const stack = await startStack();
  project.provide('apiUrl', stack.apiUrl);
  project.provide('pageUrl', stack.pageUrl);
  return () => stack.stop();
}
