// The application: the providers every view relies on, the theme, deep-link handling and the
// saved-file notices, the root view inside the crash boundary, and the toast and confirmation
// hosts. The boundary guards only the root view: the rest outlives a crash.
import type { QueryClient } from '@tanstack/react-query';
import { QueryClientProvider } from '@tanstack/react-query';
import { MotionConfig } from 'motion/react';
import { ConfirmHost, Toaster, TooltipProvider } from '../ui';
import { DeepLinks } from './DeepLinks';
import { ErrorBoundary } from './ErrorBoundary';
import { Root } from './Root';
import { SavedFiles } from './SavedFiles';
import { ThemeController } from './ThemeController';

export function App({ queryClient }: { queryClient: QueryClient }) {
  return (
    <QueryClientProvider client={queryClient}>
      <MotionConfig reducedMotion="user">
        <TooltipProvider>
          <ThemeController />
          <DeepLinks />
          <SavedFiles />
          <ErrorBoundary>
            <Root />
          </ErrorBoundary>
          <Toaster />
          <ConfirmHost />
        </TooltipProvider>
      </MotionConfig>
    </QueryClientProvider>
  );
}
