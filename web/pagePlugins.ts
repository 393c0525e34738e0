// The Vite plugins of every build of the page: the development server and the release build
// (vite.config.ts) and the end-to-end test pages, which build without a config file.
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import type { Plugin, PluginOption } from 'vite';

const KIT_INDEX = /\/web\/src\/ui\/index\.ts$/;

/**
 * The kit's index only re-exports. Marked free of side effects, it no longer pulls every piece
 * into the main chunk: a piece only a lazily loaded view uses goes with that view's chunk.
 */
function kitIndexWithoutSideEffects(): Plugin {
  return {
    name: 'kelo-kit-index',
    transform(code, id) {
      return KIT_INDEX.test(id) ? { code, map: null, moduleSideEffects: false } : null;
    },
  };
}

export function pagePlugins(): PluginOption[] {
  return [react(), tailwindcss(), kitIndexWithoutSideEffects()];
}
