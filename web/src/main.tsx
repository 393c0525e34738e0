// Development scaffold of the page: it shows that the page builds and that the configured server
// answers with an application configuration the wire contract accepts. The real entry replaces it.
import { appConfigSchema, type AppConfig } from '@kelo/shared';
import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

const apiUrl = (import.meta.env.VITE_KELO_API_URL as string | undefined) ?? 'http://127.0.0.1:8787';

type ServerState = { kind: 'checking' } | { kind: 'ok'; config: AppConfig } | { kind: 'offline' };

async function loadConfig(): Promise<AppConfig> {
  const response = await fetch(`${apiUrl}/v1/app/config`, {
    headers: { Accept: 'application/json', 'X-Kelo-Client': '0.3.0' },
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return appConfigSchema.parse(await response.json());
}

function Scaffold() {
  const [state, setState] = useState<ServerState>({ kind: 'checking' });
  useEffect(() => {
    loadConfig().then(
      (config) => setState({ kind: 'ok', config }),
      () => setState({ kind: 'offline' }),
    );
  }, []);
  return (
    <main style={{ fontFamily: 'system-ui, sans-serif', padding: 32 }}>
      <h1>kelo chat</h1>
      <p>Сервер: {apiUrl}</p>
      {state.kind === 'checking' && <p>Подключение…</p>}
      {state.kind === 'offline' && <p>Нет соединения с сервером</p>}
      {state.kind === 'ok' && (
        <p>Сервер отвечает. Регистрация {state.config.registrationOpen ? 'открыта' : 'закрыта'}.</p>
      )}
    </main>
  );
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Scaffold />
    </StrictMode>,
  );
}
